#!/usr/bin/python3
"""How far a channel's features can go: the recall at the false-positive budgets of models
the engine cannot run.

Usage: ceiling.py --channel mail|web --vectors V.jsonl --labels CORPUS/CHANNEL.tsv
                  --corpus CORPUS [--recall-on-url-pages] [--seed N] [--json OUT]

Gradient-boosted trees (scikit-learn's HistGradientBoostingClassifier) learn interactions
between features that the engine's networks of the rules encoding find hard to learn. They are fitted
with the trainer's sample weights on the trainer's folds of the train and calibration parts,
and their out-of-fold scores meet the trainer's budgets exactly as the engine's models do
(the test part is never read). When even these stop well short of a target, the target
needs other features (or other data), not another fit of the same ones.
"""
import argparse
import json
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pelmix_train as pt  # noqa: E402
import train as tr  # noqa: E402

# (learning rate, trees, leaves per tree, L2 strength): a small spread, since the best of
# several is itself an optimistic reading.
CONFIGS = ((0.05, 600, 15, 0.0), (0.03, 1000, 31, 0.0), (0.1, 300, 31, 1.0))


def oof_scores(X, labels, sets, groups, dev, seed, config):
    """Out-of-fold phishing probabilities of the `dev` rows (others: 0)."""
    from sklearn.ensemble import HistGradientBoostingClassifier

    labels = np.asarray(labels, dtype=object)
    sets = np.asarray(sets, dtype=object)
    y = labels == tr.POSITIVE
    fold = tr.fold_of(list(groups), tr.CV_FOLDS, seed)
    out = np.zeros(len(labels))
    lr, trees, leaves, l2 = config
    for k in range(tr.CV_FOLDS):
        rows, held = dev & (fold != k), dev & (fold == k)
        if not held.any():
            continue
        m = HistGradientBoostingClassifier(learning_rate=lr, max_iter=trees,
                                           max_leaf_nodes=leaves, l2_regularization=l2,
                                           random_state=seed)
        m.fit(X[rows], y[rows], sample_weight=pt.sample_weights(labels[rows], sets[rows]))
        out[held] = m.predict_proba(X[held])[:, 1]
    return out


def recall_at_budgets(channel, scores, labels, sets, dev, recall_rows=None):
    """Recall of the phishing `dev` rows (within `recall_rows` when given) at the channel's
    budgets, and per negative class the recall that its budget alone would allow."""
    labels = np.asarray(labels, dtype=object)
    sets = np.asarray(sets, dtype=object)
    radius = (1.0 - np.asarray(scores, dtype=np.float64)).astype(np.float32)
    thr, _ = tr.budget_thresholds(channel, radius, dev, labels, sets)
    pos = dev & (labels == tr.POSITIVE)
    if recall_rows is not None:
        pos &= recall_rows
    alone = {}
    for cls, (budget, _) in pt.BUDGETS[channel].items():
        neg = dev & pt.budget_members(cls, labels, sets)
        if neg.any():
            t = pt.choose_threshold(radius[neg], budget)
            alone[cls] = float(np.mean(radius[pos] <= t))
    return float(np.mean(radius[pos] <= thr)), alone


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--channel", choices=sorted(pt.VECTOR_SIZE), required=True)
    ap.add_argument("--vectors", required=True)
    ap.add_argument("--labels", required=True)
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--recall-on-url-pages", action="store_true")
    ap.add_argument("--seed", type=int, default=pt.SEED)
    ap.add_argument("--json")
    a = ap.parse_args()
    labels = tr.read_labels(a.labels)
    X, lab, grp, files, trusted = pt.load_vectors(a.vectors, labels, os.path.join(a.corpus, ""))
    split = pt.split_files(labels, a.seed)
    part = np.array([split[f] for f in files], dtype=object)
    dev = ((part == "train") | (part == "calib")) & ~trusted
    sets = [labels[f][2] for f in files]
    recall_rows = None
    if a.recall_on_url_pages:
        urls = tr.read_column(a.labels, "url")
        recall_rows = np.array([bool(urls.get(f)) for f in files])
    results = []
    for config in CONFIGS:
        scores = oof_scores(X, lab, sets, grp, dev, a.seed, config)
        recall, alone = recall_at_budgets(a.channel, scores, lab, sets, dev, recall_rows)
        results.append({"config": dict(zip(("learning_rate", "trees", "leaves", "l2"), config)),
                        "recall": recall, "recall_per_budget_alone": alone})
        print("ceiling: %s: trees %s: recall at the budgets %.4f; each budget alone: %s"
              % (a.channel, config, recall,
                 ", ".join("%s %.4f" % kv for kv in sorted(alone.items()))))
    if a.json:
        with open(a.json, "w", encoding="utf-8") as f:
            json.dump({"channel": a.channel, "seed": a.seed, "results": results}, f, indent=1,
                      sort_keys=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
