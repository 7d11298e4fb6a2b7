#!/usr/bin/python3
"""Messages per second of Rspamd and of spamd, each with and without pelmix, on the same
messages (every mail of examples/ and tests/data/mail/, repeated). Everything runs on this
machine over loopback: a pelmixd on the default knowledge base, Rspamd with its own rules that
need no network (and the pelmix module or not), spamd with Debian's rules and -L (and the
pelmix plugin or not). Clients send CLIENTS messages at once.

  PELMIXD=build/bin/pelmixd PELMIX_CLI=build/bin/pelmix PELMIX_DEFAULT_KB=build/default.kb \\
  PELMIX_SOURCE_DIR=. bench/contrib_filters.py [ROUNDS] [CLIENTS]
"""

import os
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "contrib"))
import filters  # noqa: E402
import rspamd_test  # noqa: E402
import spamassassin_test  # noqa: E402


def rspamd_rate(port, files, clients):
    started = time.monotonic()
    done = subprocess.run([rspamd_test.RSPAMC, "-h", "127.0.0.1:%d" % port, "-n", str(clients),
                           "-t", "60", *files], capture_output=True, text=True)
    took = time.monotonic() - started
    results = done.stdout.count("Action:")
    if done.returncode != 0 or results != len(files):
        raise AssertionError("rspamc answered %d of %d: %s" % (results, len(files), done.stderr))
    return len(files) / took, done.stdout


def spamd_rate(port, files, clients):
    def one(path):
        with open(path, "rb") as f:
            out = subprocess.run([spamassassin_test.SPAMC, "-x", "-d", "127.0.0.1", "-p",
                                  str(port), "-t", "60"], stdin=f, capture_output=True)
        if out.returncode != 0:
            raise AssertionError("spamc failed: %r" % out.stderr)
        return out.stdout

    started = time.monotonic()
    with ThreadPoolExecutor(clients) as pool:
        outputs = list(pool.map(one, files))
    return len(files) / (time.monotonic() - started), outputs


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 20
    clients = int(sys.argv[2]) if len(sys.argv) > 2 else 4
    files = filters.mail_files() * rounds
    port = filters.free_port()
    print("%d messages (%d distinct), %d clients" % (len(files), len(set(files)), clients))
    with filters.Pelmixd(port):
        for with_pelmix in (False, True):
            rspamd = rspamd_test.Rspamd(port, with_pelmix=with_pelmix, stock_rules=True)
            try:
                rspamd_rate(rspamd.port, files[:len(set(files))], clients)  # warm up
                rate, out = rspamd_rate(rspamd.port, files, clients)
                if with_pelmix and "PELMIX_PHISHING" not in out:
                    raise AssertionError("Rspamd did not ask pelmix")
                print("rspamd  %-14s %8.0f messages/s" % (
                    "with pelmix" if with_pelmix else "without pelmix", rate))
            finally:
                rspamd.stop()
        for with_pelmix in (False, True):
            spamd = spamassassin_test.Spamd(port, with_pelmix=with_pelmix, children=clients)
            try:
                spamd_rate(spamd.port, files[:len(set(files))], clients)  # warm up
                rate, outputs = spamd_rate(spamd.port, files, clients)
                if with_pelmix and not any(b"PELMIX_PHISHING" in o for o in outputs):
                    raise AssertionError("spamd did not ask pelmix")
                print("spamd   %-14s %8.1f messages/s" % (
                    "with pelmix" if with_pelmix else "without pelmix", rate))
            finally:
                spamd.stop()


if __name__ == "__main__":
    main()
