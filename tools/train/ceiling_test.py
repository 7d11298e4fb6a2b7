"""Tests of the feature ceiling: budgets met as the trainer meets them, and interactions found
that the trainer's single layer cannot represent."""
import os
import sys
import unittest

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ceiling  # noqa: E402
import pelmix_train as pt  # noqa: E402
import train as tr  # noqa: E402


class RecallAtBudgetsTest(unittest.TestCase):
    def test_the_tightest_budget_decides_and_each_alone_is_reported(self):
        # 1,000 ordinary ham (0.1%: one may be flagged), 100 hard ham (1%: one), 10 phishing.
        labels = ["ham"] * 1000 + ["ham-hard"] * 100 + ["phishing"] * 10
        scores = np.zeros(len(labels))
        scores[0:2] = [0.95, 0.85]          # ham: the second of these must stay unflagged
        scores[1000:1002] = [0.99, 0.75]    # hard ham: likewise the second
        scores[1100:] = np.linspace(0.7, 0.98, 10)
        dev = np.ones(len(labels), dtype=bool)
        sets = [""] * len(labels)
        recall, alone = ceiling.recall_at_budgets("mail", scores, labels, sets, dev)
        # Hard ham alone allows scores above 0.75, ordinary ham only those above 0.85.
        self.assertAlmostEqual(alone["ham-hard"], float(np.mean(scores[1100:] > 0.75)))
        self.assertAlmostEqual(alone["ham"], float(np.mean(scores[1100:] > 0.85)))
        self.assertAlmostEqual(recall, alone["ham"])
        # Rows outside dev are neither counted nor used for the thresholds.
        dev[1100:1105] = False
        recall, _ = ceiling.recall_at_budgets("mail", scores, labels, sets, dev)
        self.assertAlmostEqual(recall, float(np.mean(scores[1105:] > 0.85)))


class InteractionTest(unittest.TestCase):
    def test_trees_find_an_interaction_the_single_layer_misses(self):
        # Phishing exactly when one of two signs is present but not both.
        rng = np.random.RandomState(5)
        n = 1500
        X = (rng.rand(n, 3) * 2).astype(np.float32)
        y = (X[:, 0] > 1) ^ (X[:, 1] > 1)
        labels = ["phishing" if v else "ham-html" for v in y]
        groups = ["g%d" % i for i in range(n)]
        sets = [""] * n
        trusted = np.zeros(n, dtype=bool)
        part = pt.group_split(groups, labels, seed=5)
        dev = (part == "train") | (part == "calib")
        scores = ceiling.oof_scores(X, labels, sets, groups, dev, 5, ceiling.CONFIGS[0])
        trees, _ = ceiling.recall_at_budgets("mail", scores, labels, sets, dev)
        single = tr.train("mail", X, labels, groups, trusted, part, 5)[4]
        self.assertGreater(trees, 0.8)
        self.assertLess(single, 0.5)


if __name__ == "__main__":
    unittest.main()
