"""Tests of the trainer on small seeded synthetic data.

The round-trip test needs the CLI: set PELMIX to build/bin/pelmix (CTest does); without it
that test is skipped.
"""
import json
import os
import subprocess
import sys
import tempfile
import unittest

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pelmix_train as pt  # noqa: E402
import train as tr  # noqa: E402


def synthetic(n=400, d=6, seed=3):
    """Two classes differing in the first two features; the rest is noise or constant 0."""
    rng = np.random.RandomState(seed)
    y = rng.rand(n) < 0.4
    X = np.zeros((n, d), dtype=np.float32)
    X[:, 0] = np.where(y, rng.gamma(4, 2, n), rng.gamma(1, 1, n))
    X[:, 1] = np.where(y, rng.rand(n) < 0.8, rng.rand(n) < 0.1)
    X[:, 2] = rng.poisson(3, n)
    X[:, 3] = 0.0
    X[:, 4] = rng.rand(n) * 1000
    X[:, 5] = rng.randint(0, 2, n) * 0.5
    return X, y


class RulesTest(unittest.TestCase):
    def test_levels_ascending_positive_and_constant_dropped(self):
        X, _ = synthetic()
        rules = pt.fit_rules(X)
        self.assertEqual(rules[3], [])
        for levels in rules:
            self.assertTrue(all(lv > 0 for lv in levels))
            self.assertEqual(levels, sorted(set(levels)))
        self.assertEqual(rules[5], [0.5])  # a single positive value gives one level

    def test_encoding_cases(self):
        rules = [[2.0, 4.0], [], [1.0]]
        X = np.array([
            [1.0, 7.0, 0.5],    # inside the first step
            [3.0, 7.0, 1.0],    # splits between places 0 and 1; level itself
            [2.0, 0.0, 2.0],    # a tie goes to the lower step; above the last level
            [5.0, 0.0, -1.0],   # above the last level; negative
            [np.nan, 0, np.inf],
        ], dtype=np.float32)
        want = np.array([
            [0.5, 0.0, 0.5],
            [0.5, 0.5, 1.0],
            [1.0, 0.0, 1.0],
            [0.0, 1.0, 1.0],
            [0.0, 1.0, 1.0],
        ], dtype=np.float32)
        np.testing.assert_array_equal(pt.encode_rules(X, rules), want)

    def test_dyadic_levels_are_short_and_exact_in_float(self):
        for v in (0.1, 3.3333, 12345.678, 1e-7):
            d = pt.dyadic(v)
            self.assertEqual(float(np.float32(d)), d)
            self.assertLess(abs(d - v) / v, 1 / 256)
        with self.assertRaises(ValueError):
            pt.dyadic(0.0)


class ThresholdTest(unittest.TestCase):
    CASES = [
        # radii of the negatives, budget, how many may be flagged at most
        ([0.1, 0.2, 0.3, 0.4, np.inf], 0.2, 1),
        ([0.1, 0.2, 0.3, 0.4, np.inf], 0.0, 0),
        ([0.3] * 10, 0.15, 0),  # ties cannot be split: flag none of them
        ([np.inf] * 4, 0.01, 0),
    ]

    def test_budget_kept(self):
        for radii, budget, most in self.CASES:
            with self.subTest(radii=radii, budget=budget):
                t = pt.choose_threshold(radii, budget)
                flagged = sum(1 for r in radii if np.float32(r) <= np.float32(t))
                self.assertLessEqual(flagged, most)
                self.assertLessEqual(flagged / len(radii), budget + 1e-12)

    def test_threshold_is_tight(self):
        t = pt.choose_threshold([0.1, 0.2, 0.3, 0.4, 0.5], 0.4)
        self.assertLess(t, 0.3)
        self.assertGreater(t, 0.2999)


class SplitTest(unittest.TestCase):
    def test_groups_on_one_side_and_reproducible(self):
        rng = np.random.RandomState(1)
        groups = ["g%d" % rng.randint(0, 60) for _ in range(500)]
        labels = ["phishing" if int(g[1:]) % 3 == 0 else "ham" for g in groups]
        a = pt.group_split(groups, labels, seed=5)
        b = pt.group_split(groups, labels, seed=5)
        self.assertEqual(list(a), list(b))
        side = {}
        for g, p in zip(groups, a):
            self.assertEqual(side.setdefault(g, p), p)
        for p in ("train", "calib", "test"):
            self.assertIn(p, set(a))
        for lab in ("phishing", "ham"):
            self.assertEqual({p for p, l in zip(a, labels) if l == lab},
                             {"train", "calib", "test"})


class TrainTest(unittest.TestCase):
    def fit_synthetic(self, seed=7, fit_X=None, n=600):
        X, y = synthetic(n=n)
        labels = ["phishing" if v else ("ham-hard" if i % 4 == 0 else "ham")
                  for i, v in enumerate(y)]
        groups = ["m%d" % i for i in range(len(y))]
        trusted = np.zeros(len(y), dtype=bool)
        part = pt.group_split(groups, labels, seed=seed)
        return X, y, labels, part, tr.train("mail", X, labels, groups, trusted, part, seed,
                                            fit_X)

    def test_learns_the_signal_and_is_reproducible(self):
        X, y, labels, part, first = self.fit_synthetic()
        second = self.fit_synthetic()[4]
        self.assertEqual(pt.format_layers(first[1]), pt.format_layers(second[1]))
        self.assertEqual(first[2:], second[2:])
        rules, layers = first[:2]
        self.assertEqual(len(layers), 1)
        W, b = layers[0]
        outs = pt.net_outputs(pt.encode_rules(X, rules), W, b)
        test = part == "test"
        auc = pt.roc_auc(outs[test, 0], y[test])
        self.assertGreater(auc, 0.9)
        # Feature 0 is larger in phishing: its top step must weigh more than its bottom one.
        n0 = len(rules[0])
        self.assertGreater(W[0][n0 - 1], W[0][0])
        self.assertGreater(first[4], 0.0)  # some phishing detected within the budgets

    def test_thresholds_keep_the_budgets_out_of_fold(self):
        X, y, labels, part, got = self.fit_synthetic(n=900)
        thr, loud = got[2], got[3]
        self.assertLessEqual(loud, thr)
        # Refit the folds as train() does and count the flagged negatives of each class.
        dev = (part == "train") | (part == "calib")
        groups = ["m%d" % i for i in range(len(y))]
        fold = tr.fold_of(groups, tr.CV_FOLDS, 7)
        oof = np.full(len(y), np.inf, dtype=np.float32)
        trusted = np.zeros(len(y), dtype=bool)
        for k in range(tr.CV_FOLDS):
            model = tr.fit(X, labels, dev & (fold != k), 7, pt.CHANNEL_QUANTILES["mail"],
                           cs=pt.CHANNEL_C["mail"])
            held = dev & (fold == k)
            oof[held] = tr.radii(X[held], model, trusted[held])
        lab = np.array(labels)
        for cls, (budget, _) in pt.BUDGETS["mail"].items():
            neg = dev & pt.budget_members(cls, lab, [""] * len(lab))
            flagged = int((oof[neg] <= np.float32(thr)).sum())
            self.assertLessEqual(flagged, int(budget * neg.sum() + 1e-9))

    def test_fit_vectors_replace_the_fitting_data(self):
        X, y = synthetic(n=600)
        # Feature 2 is a perfect sign in what the engine sees, absent from what is fitted on.
        X[:, 2] = np.where(y, 5.0, 0.0)
        fit_X = X.copy()
        fit_X[:, 2] = 0.0
        labels = ["phishing" if v else "ham" for v in y]
        groups = ["m%d" % i for i in range(len(y))]
        part = pt.group_split(groups, labels, seed=3)
        got = tr.train("mail", X, labels, groups, np.zeros(len(y), dtype=bool), part, 3, fit_X)
        self.assertEqual(got[0][2], [])  # never above 0 in the fitting data: dropped

    def test_sample_weights_balance_every_class(self):
        labels = ["phishing"] * 60 + ["ham"] * 30 + ["ham-hard"] * 10
        w = pt.sample_weights(labels)
        lab = np.array(labels)
        tot = {c: w[lab == c].sum() for c in ("phishing", "ham", "ham-hard")}
        self.assertAlmostEqual(tot["phishing"], tot["ham"] + tot["ham-hard"])
        self.assertAlmostEqual(tot["ham"], tot["ham-hard"])
        self.assertAlmostEqual(w.sum(), len(labels))

    def test_sets_share_their_class_by_the_square_root_of_their_size(self):
        labels = ["phishing"] * 40 + ["ham"] * 100 + ["ham"] * 4 + ["ham-hard"] * 6
        sets = ["p"] * 40 + ["list"] * 100 + ["small"] * 4 + ["hard"] * 6
        w = pt.sample_weights(labels, sets)
        lab, st = np.array(labels), np.array(sets)
        self.assertAlmostEqual(w[lab == "phishing"].sum(), w[lab != "phishing"].sum())
        self.assertAlmostEqual(w[lab == "ham"].sum(), w[lab == "ham-hard"].sum())
        # 100 messages of one set weigh sqrt(100) : sqrt(4) against 4 of another.
        self.assertAlmostEqual(w[st == "list"].sum() / w[st == "small"].sum(), 10 / 2)
        self.assertAlmostEqual(w.sum(), len(labels))
        np.testing.assert_allclose(pt.sample_weights(labels), pt.sample_weights(labels, [""] * 150))

    def test_budget_members_by_label_or_sets(self):
        labels = ["ham", "ham", "ham-hard", "legit", "legit"]
        sets = ["list", "sa", "del", "login-pages", "articles"]
        self.assertEqual(list(pt.budget_members("ham", labels, sets)),
                         [True, True, False, False, False])
        self.assertEqual(list(pt.budget_members("set:list", labels, sets)),
                         [True, False, False, False, False])
        self.assertEqual(list(pt.budget_members("set:articles+login-pages", labels, sets)),
                         [False, False, False, True, True])

    def test_fitting_rows_leave_the_rest_to_the_thresholds(self):
        X, y = synthetic(n=600)
        labels = ["phishing" if v else "legit" for v in y]
        groups = ["m%d" % i for i in range(len(y))]
        part = pt.group_split(groups, labels, seed=3)
        # Phishing rows without their sign are left out of the fitting: a model fitted on
        # them would learn less of feature 0.
        rows = ~(y & (np.arange(len(y)) % 2 == 0))
        X[~rows, 0] = 0.0
        sets = ["login-pages"] * len(y)
        got = tr.train("web", X, labels, groups, np.zeros(len(y), dtype=bool), part, 3,
                       sets=sets, fit_rows=rows)
        whole = tr.train("web", X, labels, groups, np.zeros(len(y), dtype=bool), part, 3,
                         sets=sets)
        self.assertGreater(got[4], whole[4])  # recall on the rows the model is meant for

    def test_a_hidden_layer_is_fitted_and_written(self):
        X, y = synthetic(n=500)
        rules = pt.fit_rules(X)
        E = pt.encode_rules(X, rules)
        layers = pt.fit_hidden_network(E, y, 4, 0.01, seed=5)
        self.assertEqual([W.shape for W, _ in layers], [(4, E.shape[1]), (2, 4)])
        outs = pt.layers_outputs(E, layers)
        self.assertGreater(pt.roc_auc(outs[:, 0], y), 0.9)
        again = pt.fit_hidden_network(E, y, 4, 0.01, seed=5)
        self.assertEqual(pt.format_layers(layers), pt.format_layers(again))
        head = pt.format_layers(layers).split(" ")[:4]
        self.assertEqual(head, ["2", str(E.shape[1] + 1), "4", "2"])

    def test_split_of_the_lists_alone(self):
        labels = {"f%03d" % i: ("phishing" if i % 3 else "ham", "g%d" % (i // 2))
                  for i in range(300)}
        whole = pt.split_files(labels, 4)
        again = pt.split_files(dict(reversed(list(labels.items()))), 4)
        self.assertEqual(whole, again)  # the order of the list does not matter
        self.assertEqual(set(whole.values()), {"train", "calib", "test"})

    def test_auc_and_interval(self):
        self.assertEqual(pt.roc_auc([0.1, 0.2, 0.8, 0.9], [0, 0, 1, 1]), 1.0)
        self.assertEqual(pt.roc_auc([0.5, 0.5], [0, 1]), 0.5)
        self.assertTrue(np.isnan(pt.roc_auc([0.1, 0.2], [1, 1])))
        s = np.array([0.1, 0.4, 0.35, 0.8])
        yy = np.array([0, 0, 1, 1])
        lo, hi = pt.bootstrap_ci(lambda i: pt.roc_auc(s[i], yy[i]), 4, reps=200)
        self.assertLessEqual(lo, 0.75)
        self.assertGreaterEqual(hi, 0.75)

    def test_cfg_lines_replaced_others_kept(self):
        with tempfile.TemporaryDirectory() as d:
            p = os.path.join(d, "v3.cfg")
            with open(p, "w") as f:
                f.write("dbstamp=20261206;\nweb_threshold=0.05;\nmail_threshold=0.05;\n")
            tr.set_cfg(p, {"mail_threshold": "0.2", "mail_threshold_loud": "0.1"})
            with open(p) as f:
                text = f.read()
            self.assertEqual(text, "dbstamp=20261206;\nweb_threshold=0.05;\n"
                             "mail_threshold=0.2;\nmail_threshold_loud=0.1;\n")


def engine_run(X, rules, net_text, threshold=0.3):
    """The engine's outputs and verdicts for the rows of X, through `pelmix model run` on a
    web model of these rules and this network file."""
    with tempfile.TemporaryDirectory() as d:
        for name, text in (("web.rules", pt.format_rules(rules)), ("web.net", net_text),
                           ("web.flow", pt.format_flow("web"))):
            with open(os.path.join(d, name), "w", newline="") as f:
                f.write(text)
        feed = "".join(" ".join(repr(float(v)) for v in row) + "\n" for row in X)
        run = subprocess.run([os.environ["PELMIX"], "model", "run", "--dir", d, "web.flow",
                              "--threshold", str(threshold)],
                             input=feed, capture_output=True, text=True, check=True)
    lines = run.stdout.splitlines()
    got = np.array([[float(v) for v in line.split("\t")[0].split()] for line in lines],
                   dtype=np.float32)
    return got, [line.split("\t")[1] == "1" for line in lines]


@unittest.skipUnless(os.environ.get("PELMIX"), "PELMIX names the CLI")
class LayoutTest(unittest.TestCase):
    def test_vector_sizes_are_the_engines(self):
        """The trainer's sizes are those of the engine's feature layout, as `pelmix features
        --names` lists its positions for a page and for a mail part."""
        with tempfile.TemporaryDirectory() as d:
            page = os.path.join(d, "p.html")
            with open(page, "w") as f:
                f.write("<title>x</title><p>y</p>")
            for channel, extra in (("web", ["--url", "https://x.example.org/"]),
                                   ("mail", ["--mail"])):
                run = subprocess.run([os.environ["PELMIX"], "features", "--names"] + extra
                                     + [page], capture_output=True, text=True, check=True)
                lines = run.stdout.splitlines()
                self.assertEqual(len(lines), pt.VECTOR_SIZE[channel], channel)
                self.assertEqual([int(l.split("\t")[0]) for l in lines],
                                 list(range(pt.VECTOR_SIZE[channel])))


@unittest.skipUnless(os.environ.get("PELMIX"), "PELMIX names the CLI")
class RoundTripTest(unittest.TestCase):
    def test_engine_gives_the_trainers_outputs(self):
        X, y = synthetic(n=300, d=pt.VECTOR_SIZE["web"], seed=9)
        X[:5, 7] = np.nan  # saturating and odd values travel too
        X[5:10, 8] = -3
        rules = pt.fit_rules(X)
        E = pt.encode_rules(X, rules)
        W, b = pt.fit_network(E, y)
        want = pt.net_outputs(E, W, b)
        got, detected = engine_run(X, rules, pt.format_network(W, b))
        self.assertEqual(got.shape, want.shape)
        np.testing.assert_allclose(got, want, rtol=2e-7, atol=1e-12)
        self.assertEqual(detected, list(pt.radius(want) <= np.float32(0.3)))
        self.assertGreater(sum(detected), 0)

    def test_engine_gives_the_outputs_of_a_hidden_layer(self):
        X, y = synthetic(n=300, d=pt.VECTOR_SIZE["web"], seed=11)
        rules = pt.fit_rules(X)
        E = pt.encode_rules(X, rules)
        layers = pt.fit_hidden_network(E, y, 8, 0.01, seed=2)
        want = pt.layers_outputs(E, layers)
        got, _ = engine_run(X, rules, pt.format_layers(layers))
        self.assertEqual(got.shape, want.shape)
        np.testing.assert_allclose(got, want, rtol=2e-7, atol=1e-12)


if __name__ == "__main__":
    unittest.main()
