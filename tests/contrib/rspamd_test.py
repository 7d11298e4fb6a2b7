"""The Rspamd module (contrib/rspamd/) in a real Rspamd, driven by rspamc. One Rspamd, with
only the pelmix module and Rspamd's own default actions, runs for the whole file on a loopback
port of its own; it asks whatever listens on one more loopback port, where each test puts a
pelmixd, nothing, or a stand-in that answers badly."""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import filters  # noqa: E402

RSPAMD = os.environ.get("RSPAMD", "rspamd")
RSPAMC = os.environ.get("RSPAMC", "rspamc")
TIMEOUT = 2.0  # the module's timeout in this configuration
MARGIN = 2.5  # rspamc, the task and the scheduler on a busy machine
MAX_SIZE = 200000
SCORE = 8.0

CONFIG = """
options {
  pidfile = "%(dir)s/rspamd.pid";
  dbdir = "%(dir)s";
  hs_cache_dir = "%(dir)s";
  filters = "";
  # Nothing here needs DNS; a closed loopback port keeps any lookup on this machine.
  dns { nameserver = ["127.0.0.1:1"]; timeout = 1s; retransmits = 1; }
}
logging { type = "file"; filename = "%(dir)s/rspamd.log"; level = "info"; }
worker "normal" { bind_socket = "127.0.0.1:%(port)d"; count = 1; }
# Rspamd's own default actions (add_header at 6), which the default score is tuned for.
.include "$CONFDIR/actions.conf"
# As an administrator installs it: the module in plugins.d, its settings included.
modules { path = "%(dir)s/plugins.d/"; }
%(pelmix)s
%(rules)s
"""
PELMIX_CONFIG = '.include "%s/local.d/pelmix.conf"'
# Rspamd's own rules that need no network (regular expressions, headers, HTML, MIME parts),
# for the benchmark's comparison.
STOCK_RULES = 'lua = "$RULESDIR/rspamd.lua";\noptions { filters = "chartable,regexp"; }'



def expected_score(weight):
    return SCORE * (0.75 + 0.25 * weight)


class Rspamd:
    def __init__(self, pelmix_port, with_pelmix=True, stock_rules=False):
        self.dir = tempfile.mkdtemp(prefix="pelmix-rspamd-")
        self.port = filters.free_port()
        os.makedirs(os.path.join(self.dir, "plugins.d"))
        os.makedirs(os.path.join(self.dir, "local.d"))
        contrib = os.path.join(filters.SOURCE, "contrib", "rspamd")
        shutil.copy(os.path.join(contrib, "pelmix.lua"), os.path.join(self.dir, "plugins.d"))
        with open(os.path.join(contrib, "pelmix.conf")) as f:
            conf = f.read()
        # The shipped settings with the test's daemon, a short timeout and a small max_size.
        for old, new in (("127.0.0.1:8639", "127.0.0.1:%d" % pelmix_port),
                         ("timeout = 5s;", "timeout = %gs;" % TIMEOUT),
                         ("max_size = 16777216;", "max_size = %d;" % MAX_SIZE),
                         ("# explain = false;", "explain = true;")):
            if old not in conf:
                raise AssertionError("contrib/rspamd/pelmix.conf has no %r" % old)
            conf = conf.replace(old, new)
        with open(os.path.join(self.dir, "local.d", "pelmix.conf"), "w") as f:
            f.write(conf)
        config = os.path.join(self.dir, "rspamd.conf")
        with open(config, "w") as f:
            f.write(CONFIG % {"dir": self.dir, "port": self.port,
                              "pelmix": PELMIX_CONFIG % self.dir if with_pelmix else "",
                              "rules": STOCK_RULES if stock_rules else ""})
        self.log_path = os.path.join(self.dir, "rspamd.log")
        user = ["-u", "root", "-g", "root"] if os.geteuid() == 0 else []
        self.proc = subprocess.Popen(
            [RSPAMD, "-f", *user, "-c", config, "--var", "LOCAL_CONFDIR=" + self.dir,
             "--var", "DBDIR=" + self.dir, "--var", "RUNDIR=" + self.dir],
            stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
        try:
            filters.wait_for_port(self.port, self.proc, "rspamd", timeout=300)
        except AssertionError as e:
            raise AssertionError("%s\n%s" % (e, self.log()))

    def log(self):
        try:
            with open(self.log_path, errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def check(self, path):
        """rspamc's JSON result for one file, and the seconds it took."""
        started = time.monotonic()
        done = subprocess.run([RSPAMC, "-h", "127.0.0.1:%d" % self.port, "-t", "30", "--json",
                               path], capture_output=True, text=True, timeout=60)
        took = time.monotonic() - started
        try:
            return json.loads(done.stdout), took
        except json.JSONDecodeError:
            raise AssertionError("rspamc gave no result for %s: %s%s\n%s"
                                 % (path, done.stdout, done.stderr, self.log()[-4000:]))

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


class RspamdModuleTest(filters.FilterTest, unittest.TestCase):
    # The tests run in the order of their names: the real daemon first, then the stand-ins.
    @classmethod
    def setUpClass(cls):
        cls.pelmix_port = filters.free_port()
        cls.rspamd = Rspamd(cls.pelmix_port)
        cls.host = cls.rspamd
        cls.host_name = "Rspamd"

    @classmethod
    def tearDownClass(cls):
        cls.rspamd.stop()

    def pelmix_symbols(self, result):
        return {k: v for k, v in result.get("symbols", {}).items() if k.startswith("PELMIX_")}

    def assertFailed(self, result, took, why):
        symbols = self.pelmix_symbols(result)
        self.assertEqual(list(symbols), ["PELMIX_FAIL"], (why, result))
        self.assertEqual(symbols["PELMIX_FAIL"]["score"], 0, why)
        self.assertEqual(result["action"], "no action", why)
        self.assertLess(took, TIMEOUT + MARGIN, why)

    def test_1_symbols_and_actions_agree_with_pelmix_mail(self):
        files, verdicts = self.mails_and_verdicts()
        with filters.Pelmixd(self.pelmix_port) as pelmixd:
            for path in files:
                phishing, weight, organisation, reasons = verdicts[path]
                with self.subTest(mail=os.path.relpath(path, filters.SOURCE)):
                    result, _ = self.rspamd.check(path)
                    symbols = self.pelmix_symbols(result)
                    if phishing:
                        self.assertEqual(list(symbols), ["PELMIX_PHISHING"], result)
                        symbol = symbols["PELMIX_PHISHING"]
                        # The organisation, then the reasons pelmixd gave (explain is on).
                        self.assertEqual(symbol.get("options", []),
                                         ([organisation] if organisation else []) + reasons)
                        # The CLI prints six decimals; Rspamd keeps the score as a float.
                        self.assertAlmostEqual(symbol["score"], expected_score(weight), places=3)
                        self.assertEqual(result["action"], "add header")
                    else:
                        self.assertEqual(list(symbols), ["PELMIX_CLEAN"], result)
                        self.assertEqual(symbols["PELMIX_CLEAN"]["score"], 0)
                        self.assertEqual(result["action"], "no action")
            # Each message went to pelmixd exactly once.
            self.assertEqual(pelmixd.mail_requests(), len(files))

            # A message that is no message at all: pelmixd refuses it (422), no verdict.
            result, took = self.rspamd.check(os.path.join(filters.SOURCE,
                                                          "tests/data/mail/garbage.bin"))
            self.assertFailed(result, took, "garbage.bin")
            self.assertEqual(result["symbols"]["PELMIX_FAIL"]["options"], ["status 422"])

            # Over max_size: not sent, and the symbol says why.
            before = pelmixd.mail_requests()
            big = self.oversized_mail(MAX_SIZE)
            result, took = self.rspamd.check(big)
            self.assertFailed(result, took, "too large")
            self.assertEqual(result["symbols"]["PELMIX_FAIL"]["options"], ["too large"])
            self.assertEqual(pelmixd.mail_requests(), before)
            self.assertLogged("over max_size %d: not sent" % MAX_SIZE)

    def test_3_a_daemon_that_fails_gives_no_verdict_within_the_timeout(self):
        phishing = os.path.join(filters.SOURCE, "examples/phishing-mail.eml")
        cases = [("stopped", None, "io error"), ("hang", "hang", "timeout"),
                 ("trickle", "trickle", None), ("close", "close", "io error")]
        cases += [(name, answer, "bad answer") for name, answer in filters.BAD_ANSWERS.items()
                  if not name.endswith("status 500") and not name.endswith("1 MB")]
        cases.append(("a verdict with status 500",
                      filters.BAD_ANSWERS["a verdict with status 500"], "status 500"))
        # Past max_answer Rspamd's client gives up reading: an I/O error.
        cases.append(("a verdict of 1 MB", filters.BAD_ANSWERS["a verdict of 1 MB"], None))
        for name, answer, option in cases:
            with self.subTest(daemon=name):
                logged = self.rspamd.log().count("pelmix: no verdict (")
                result, took, stub = self.check_against(answer, phishing)
                self.assertFailed(result, took, name)
                if option:
                    self.assertEqual(result["symbols"]["PELMIX_FAIL"]["options"], [option])
                if stub:
                    self.assertEqual(len(stub.requests), 1, name)
                self.assertLogged("pelmix: no verdict (", logged + 1)
        self.assertIn("no verdict (timeout)", self.rspamd.log())

    def test_2_the_request_reasons_and_connection_reuse(self):
        phishing = os.path.join(filters.SOURCE, "examples/phishing-mail.eml")
        with open(phishing, "rb") as f:
            message = f.read()
        for verdict in (True, False):
            with self.subTest(phishing=verdict), \
                    filters.Stub(self.pelmix_port, filters.reasons_answer(verdict)) as stub:
                for _ in range(3):
                    result, _ = self.rspamd.check(phishing)
                    symbols = self.pelmix_symbols(result)
                    if verdict:
                        self.assertEqual(list(symbols), ["PELMIX_PHISHING"], result)
                        self.assertAlmostEqual(symbols["PELMIX_PHISHING"]["score"],
                                               expected_score(0.5), places=4)
                        self.assertEqual(symbols["PELMIX_PHISHING"]["options"],
                                         ["Examplebank"] + filters.WANT_REASONS)
                        self.assertEqual(result["action"], "add header")
                    else:
                        # The reasons of a clean verdict are not shown, and nothing else is.
                        self.assertEqual(list(symbols), ["PELMIX_CLEAN"], result)
                        self.assertEqual(result["action"], "no action")
                # The raw message, once per message, with the explain switch on.
                self.assertEqual(len(stub.requests), 3)
                for method, target, body in stub.requests:
                    self.assertEqual((method, target), ("POST", "/v1/mail?explain=1"))
                    self.assertEqual(body, message)
                # Keep-alive: the connection is reused.
                self.assertLess(stub.connections, 3)


if __name__ == "__main__":
    unittest.main(verbosity=2)
