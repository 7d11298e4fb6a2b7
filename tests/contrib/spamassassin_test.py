"""The SpamAssassin plugin (contrib/spamassassin/) in a real spamd, driven by spamc. One spamd
(Debian's rules, network tests off, the plugin's .pre and .cf as shipped but for the daemon's
address and a short timeout) with a single child runs for the whole file on a loopback port of
its own; it asks whatever listens on one more loopback port, where each test puts a pelmixd,
nothing, or a stand-in that answers badly."""

import email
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

SPAMD = os.environ.get("SPAMD", "spamd")
SPAMC = os.environ.get("SPAMC", "spamc")
RULES = os.environ.get("SPAMASSASSIN_RULES", "/usr/share/spamassassin")
TIMEOUT = 2  # pelmix_timeout in this configuration
MARGIN = 2.5  # spamc, the rules and the scheduler on a busy machine
MAX_SIZE = 200000

# What the test reads from each message: the tags, in headers of their own.
TEST_CF = """
report_safe 0
use_bayes 0
bayes_auto_learn 0
add_header all Pelmix-Verdict _PELMIXVERDICT_
add_header all Pelmix-Target _PELMIXTARGET_
add_header all Pelmix-Weight _PELMIXWEIGHT_
add_header all Pelmix-Reasons _PELMIXREASONS_
"""


class Spamd:
    def __init__(self, pelmix_port, with_pelmix=True, children=1):
        self.dir = tempfile.mkdtemp(prefix="pelmix-spamd-")
        # spamd started as root serves as nobody, who must read the configuration.
        os.chmod(self.dir, 0o755)
        self.port = filters.free_port()
        site = os.path.join(self.dir, "site")
        os.makedirs(site)
        # Debian's own .pre files (they load the Check plugin and the others), then ours.
        for name in os.listdir("/etc/spamassassin"):
            if name.endswith(".pre"):
                shutil.copy(os.path.join("/etc/spamassassin", name), site)
        contrib = os.path.join(filters.SOURCE, "contrib", "spamassassin")
        plugin = os.path.join(self.dir, "Pelmix.pm")
        shutil.copy(os.path.join(contrib, "Pelmix.pm"), plugin)
        if with_pelmix:
            self.install_pelmix(contrib, site, plugin, pelmix_port)
        self.log_path = os.path.join(self.dir, "spamd.log")
        user = ["-u", "nobody"] if os.geteuid() == 0 else []
        self.proc = subprocess.Popen(
            [SPAMD, "-L", "-x", "--configpath=" + RULES, "--siteconfigpath=" + site,
             "-i", "127.0.0.1", "-p", str(self.port), "-m", str(children),
             "--min-children=%d" % children, "--min-spare=1", "--max-spare=%d" % children,
             *user, "-s", self.log_path, "-r", os.path.join(self.dir, "spamd.pid")],
            stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
        try:
            filters.wait_for_port(self.port, self.proc, "spamd")
        except AssertionError as e:
            raise AssertionError("%s\n%s" % (e, self.log()))

    def install_pelmix(self, contrib, site, plugin, pelmix_port):
        self.install(os.path.join(contrib, "pelmix.pre"), os.path.join(site, "pelmix.pre"),
                     [("/etc/spamassassin/Pelmix.pm", plugin)])
        self.install(os.path.join(contrib, "pelmix.cf"), os.path.join(site, "pelmix.cf"),
                     [("127.0.0.1:8639", "127.0.0.1:%d" % pelmix_port),
                      ("pelmix_timeout  5", "pelmix_timeout  %d" % TIMEOUT),
                      ("pelmix_max_size 16777216", "pelmix_max_size %d" % MAX_SIZE),
                      ("# pelmix_explain 0", "pelmix_explain 1")])
        with open(os.path.join(site, "zz_test.cf"), "w") as f:
            f.write(TEST_CF)

    @staticmethod
    def install(source, target, replacements):
        with open(source) as f:
            text = f.read()
        for old, new in replacements:
            if old not in text:
                raise AssertionError("%s has no %r" % (source, old))
            text = text.replace(old, new)
        with open(target, "w") as f:
            f.write(text)

    def log(self):
        try:
            with open(self.log_path, errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def check(self, path):
        """{rules, verdict, target, weight, reasons} from the message spamd hands back, and the
        seconds it took."""
        with open(path, "rb") as f:
            message = f.read()
        started = time.monotonic()
        done = subprocess.run([SPAMC, "-x", "-d", "127.0.0.1", "-p", str(self.port),
                               "-t", "60", "-s", str(4 << 20)],
                              input=message, capture_output=True, timeout=90)
        took = time.monotonic() - started
        if done.returncode != 0:
            raise AssertionError("spamc failed on %s: %s\n%s"
                                 % (path, done.stderr.decode(errors="replace"),
                                    self.log()[-3000:]))
        headers = email.message_from_bytes(done.stdout)

        def field(name):
            value = headers.get("X-Spam-" + name)
            if value is None:
                raise AssertionError("no X-Spam-%s in spamd's answer for %s" % (name, path))
            return " ".join(str(value).split())

        status = field("Status")
        rules = status.split("tests=", 1)[1].split(" autolearn=")[0].split(",") \
            if "tests=" in status else []
        return {"rules": [r.strip() for r in rules if r.strip()],
                "verdict": field("Pelmix-Verdict"), "target": field("Pelmix-Target"),
                "weight": field("Pelmix-Weight"), "reasons": field("Pelmix-Reasons")}, took

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


class SpamAssassinPluginTest(filters.FilterTest, unittest.TestCase):
    # The tests run in the order of their names: the real daemon first, then the stand-ins.
    @classmethod
    def setUpClass(cls):
        cls.pelmix_port = filters.free_port()
        cls.spamd = Spamd(cls.pelmix_port)
        cls.host = cls.spamd
        cls.host_name = "spamd"

    @classmethod
    def tearDownClass(cls):
        cls.spamd.stop()

    def assertUnchecked(self, result, took, why):
        self.assertNotIn("PELMIX_PHISHING", result["rules"], why)
        self.assertEqual(result["verdict"], "unchecked", why)
        self.assertEqual((result["target"], result["weight"]), ("", ""), why)
        self.assertLess(took, TIMEOUT + MARGIN, why)

    def test_1_the_rule_and_tags_agree_with_pelmix_mail(self):
        files, verdicts = self.mails_and_verdicts()
        with filters.Pelmixd(self.pelmix_port) as pelmixd:
            for path in files:
                phishing, weight, organisation, reasons = verdicts[path]
                with self.subTest(mail=os.path.relpath(path, filters.SOURCE)):
                    result, _ = self.spamd.check(path)
                    if phishing:
                        self.assertIn("PELMIX_PHISHING", result["rules"], result)
                        self.assertEqual(result["verdict"], "phishing")
                        self.assertEqual(result["target"], organisation)
                        self.assertAlmostEqual(float(result["weight"]), weight, places=5)
                        # The reasons pelmixd gave (explain is on), as pelmix mail gives them.
                        self.assertEqual(result["reasons"], "; ".join(reasons))
                    else:
                        self.assertNotIn("PELMIX_PHISHING", result["rules"], result)
                        self.assertEqual(result["verdict"], "clean")
                        # A clean message may name organisations; the tag stays empty.
                        self.assertEqual(result["target"], "")
            # Each message went to pelmixd exactly once.
            self.assertEqual(pelmixd.mail_requests(), len(files))

            # A message that is no message at all: pelmixd refuses it (422), no verdict.
            logged = self.spamd.log().count("pelmix: no verdict")
            result, took = self.spamd.check(os.path.join(filters.SOURCE,
                                                         "tests/data/mail/garbage.bin"))
            self.assertUnchecked(result, took, "garbage.bin")
            self.assertLogged("answered 422", 1)
            self.assertLogged("pelmix: no verdict", logged + 1)

            # Over pelmix_max_size: not sent, and the log says why.
            before = pelmixd.mail_requests()
            big = self.oversized_mail(MAX_SIZE)
            result, took = self.spamd.check(big)
            self.assertUnchecked(result, took, "too large")
            self.assertEqual(pelmixd.mail_requests(), before)
            self.assertLogged("over pelmix_max_size %d: not sent" % MAX_SIZE)

    def test_2_the_request_reasons_and_connection_reuse(self):
        phishing = os.path.join(filters.SOURCE, "examples/phishing-mail.eml")
        with open(phishing, "rb") as f:
            message = f.read()
        for verdict in (True, False):
            with self.subTest(phishing=verdict), \
                    filters.Stub(self.pelmix_port, filters.reasons_answer(verdict)) as stub:
                for _ in range(3):
                    result, _ = self.spamd.check(phishing)
                    self.assertEqual("PELMIX_PHISHING" in result["rules"], verdict, result)
                    self.assertEqual(result["verdict"], "phishing" if verdict else "clean")
                    self.assertEqual(result["target"], "Examplebank" if verdict else "")
                    self.assertEqual(result["weight"], "0.500000")
                    self.assertEqual(result["reasons"], "; ".join(filters.WANT_REASONS))
                # The raw message, once per message, with the explain switch on.
                self.assertEqual(len(stub.requests), 3)
                for method, target, body in stub.requests:
                    self.assertEqual((method, target), ("POST", "/v1/mail?explain=1"))
                    self.assertEqual(body, message)
                # Keep-alive: spamd's one child reuses its connection.
                self.assertEqual(stub.connections, 1)

    def test_3_a_daemon_that_fails_gives_no_verdict_within_the_timeout(self):
        phishing = os.path.join(filters.SOURCE, "examples/phishing-mail.eml")
        cases = [("stopped", None, "Connection refused"), ("hang", "hang", "no answer within"),
                 ("trickle", "trickle", "no answer within"), ("close", "close", None)]
        cases += [(name, answer, "answered 500" if "500" in name else
                   "answered 599" if "1 MB" in name else "bad answer")
                  for name, answer in filters.BAD_ANSWERS.items()]
        for name, answer, text in cases:
            with self.subTest(daemon=name):
                logged = self.spamd.log().count("pelmix: no verdict")
                result, took, stub = self.check_against(answer, phishing)
                self.assertUnchecked(result, took, name)
                if stub:
                    self.assertEqual(len(stub.requests), 1, name)
                self.assertLogged("pelmix: no verdict", logged + 1)
                if text:
                    self.assertIn(text, self.spamd.log().split("pelmix: no verdict")[-1], name)


if __name__ == "__main__":
    unittest.main(verbosity=2)
