#!/usr/bin/python3
"""Gives the kit pages whose phishing host is unknown an address a phishing page really had.

Usage: kit_urls.py --corpus CORPUS --pelmix BIN --kb KBFILE [--seed N] OUT.tsv

The web model reads a page's URL with its content. Kit pages come without the address they
were served at, while every legitimate page has its own; a model fitted on them as they are
would learn "no URL" as a sign of phishing. Each such page is given, by a seeded draw, one of
the links of the phishing mail of the train part (the addresses such mail sends people to:
no white host, no image, style sheet or script). Cross-validation chose this over leaving
the pages out of the fitting (docs/detection.md).

Writes "PATH<TAB>URL" lines for every web page of the corpus, in file order: the page's own
URL, or the drawn one for a phishing page without one.
"""
import argparse
import email
import email.policy
import os
import random
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pelmix_train as pt  # noqa: E402
from train import read_column, read_labels  # noqa: E402

LINK = re.compile(rb"(?:href\s*=\s*[\"']?|^|\s)(https?://[^\s\"'<>()]+)", re.I | re.M)
MEDIA = re.compile(r"\.(png|jpe?g|gif|svg|webp|ico|css|js|woff2?|ttf)(\?|$)", re.I)
HOST = re.compile(r"https?://([^/:?#]+)", re.I)
# Hosts asked about in one call of `pelmix white`.
WHITE_BATCH = 500


def message_texts(data):
    """The text and HTML parts of a message, decoded; the raw bytes when it does not parse."""
    try:
        msg = email.message_from_bytes(data, policy=email.policy.default)
        return [p.get_payload(decode=True) or b"" for p in msg.walk()
                if p.get_content_type() in ("text/html", "text/plain")]
    except Exception:  # noqa: BLE001 -- hostile mail: any failure means "read it raw"
        return [data]


def links_of(texts):
    found = set()
    for text in texts:
        for m in LINK.findall(text):
            url = m.decode("latin-1").rstrip(".,;")
            host = HOST.match(url)
            if host and "." in host.group(1) and not MEDIA.search(url):
                found.add(url)
    return found


def drop_white(urls, is_white):
    hosts = sorted({HOST.match(u).group(1).lower() for u in urls})
    white = is_white(hosts)
    return sorted(u for u in urls if HOST.match(u).group(1).lower() not in white)


def cli_white(pelmix, kb):
    def ask(hosts):
        white = set()
        for i in range(0, len(hosts), WHITE_BATCH):
            out = subprocess.run([pelmix, "white", "--kb", kb] + hosts[i:i + WHITE_BATCH],
                                 capture_output=True, text=True, check=True).stdout
            for line in out.splitlines():
                host, _, verdict = line.partition("\t")
                if verdict == "white":
                    white.add(host)
        return white
    return ask


def assign(pages, pool, seed):
    """{page: url}: the page's own, or a seeded draw from the pool (pages in sorted order)."""
    rng = random.Random(seed)
    out = {}
    for page, (label, url) in sorted(pages.items()):
        out[page] = url if url or label != "phishing" or not pool else rng.choice(pool)
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--pelmix", required=True)
    ap.add_argument("--kb", required=True)
    ap.add_argument("--seed", type=int, default=pt.SEED)
    ap.add_argument("out")
    a = ap.parse_args()
    mail = read_labels(os.path.join(a.corpus, "mail.tsv"))
    split = pt.split_files(mail, a.seed)
    urls = set()
    for f, row in sorted(mail.items()):
        if row[0] == "phishing" and split[f] == "train":
            with open(os.path.join(a.corpus, f), "rb") as fh:
                urls |= links_of(message_texts(fh.read()))
    pool = drop_white(urls, cli_white(a.pelmix, a.kb))
    web = read_labels(os.path.join(a.corpus, "web.tsv"))
    own = read_column(os.path.join(a.corpus, "web.tsv"), "url")
    given = assign({f: (row[0], own.get(f, "")) for f, row in web.items()}, pool, a.seed)
    with open(a.out, "w", encoding="utf-8") as out:
        for page in sorted(given):
            out.write("%s\t%s\n" % (os.path.join(a.corpus, page), given[page]))
    drawn = sum(1 for f in given if given[f] and not own.get(f))
    print("kit_urls: %d addresses from the train part's phishing mail, %d pages given one"
          % (len(pool), drawn), file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
