"""The pelmix ICAP service behind a real Squid: a client (curl) asks Squid for pages of an
origin web server, Squid hands every response to c-icap running the service, and the tests
check what the client gets. Each class starts its own origin, c-icap and Squid on loopback
ports in a temporary directory (harness.py) and stops them when it ends.

PELMIX_ICAP_SERVICE is the service module to load and PELMIX_ICAP_NAME its name (default
"pelmix"). Run with c-icap's echo service (srv_echo.so, name "echo"), the tests that need
pelmix's verdicts are skipped and the rest check that responses pass unharmed."""

import http.client
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import harness  # noqa: E402
from harness import ALLOWED_HOST, CLEAN_HOST, DENIED_HOST, PHISHING_HOST  # noqa: E402

SOURCE = os.environ.get("PELMIX_SOURCE_DIR", os.path.normpath(os.path.join(HERE, "..", "..", "..")))
SERVICE = os.environ.get("PELMIX_ICAP_SERVICE")
NAME = os.environ.get("PELMIX_ICAP_NAME", "pelmix")
CLI = os.environ.get("PELMIX_CLI", os.path.join(SOURCE, "build", "bin", "pelmix"))
MODULE = os.environ.get("PELMIX_MODULE", os.path.join(SOURCE, "build", "lib", "libpelmix.so"))
KB = os.environ.get("PELMIX_DEFAULT_KB", os.path.join(SOURCE, "build", "default.kb"))

PELMIX = NAME == "pelmix"
needs_verdicts = unittest.skipUnless(
    PELMIX, "checks pelmix's verdicts; the service under test is %r, not 'pelmix'" % NAME)

# c-icap's processes stay below this however hostile the responses.
MEMORY_LIMIT_KB = 200 * 1024
# The scan budgets of the classes: each below the ~64 KB that Squid sends before the service
# answers (STALL_HINT), and each its own, so that each class shows its setting is taken.
BLOCK_SCAN_BYTES = 32 << 10
TAG_SCAN_BYTES = 48 << 10


# Squid 5.7 hands a RESPMOD service the first ~64 KB of a larger body, then sends no more
# until the service starts its answer: a service that waits for more before answering stalls.
STALL_HINT = ("\n(timed out: Squid sends only about 64 KB of a body to the ICAP service before "
              "the service starts answering)")


def pelmix_settings(**extra):
    """The service's own settings for c-icap's configuration; none for another service."""
    if not PELMIX:
        return {}
    settings = {"Module": MODULE, "KnowledgeBase": KB, "OnError": "open"}
    settings.update(extra)
    return settings


_cli_lock = threading.Lock()
_cli_cache = {}


def cli_verdict(url, body, workdir):
    """The X-Pelmix-Verdict value that `pelmix scan --url URL` implies for a page."""
    key = (url, body)
    with _cli_lock:
        if key in _cli_cache:
            return _cli_cache[key]
    fd, path = tempfile.mkstemp(dir=workdir, suffix=".html")
    with os.fdopen(fd, "wb") as f:
        f.write(body)
    try:
        done = subprocess.run([CLI, "--module", MODULE, "scan", "--kb", KB, "--url", url, path],
                              capture_output=True, text=True, timeout=120)
    finally:
        os.unlink(path)
    lines = done.stdout.strip().split("\n")
    m = re.match(r".*: PHISHING weight=(\S+) target=(.*)$", lines[-1])
    if m and done.returncode == 3:
        verdict = "phishing; weight=%s; target=%s" % (m.group(1), m.group(2))
    elif lines[-1].endswith(": clean") and done.returncode == 0:
        verdict = "clean"
    else:
        raise AssertionError("pelmix scan gave no verdict for %s (status %d): %r %r"
                             % (url, done.returncode, done.stdout, done.stderr))
    with _cli_lock:
        _cli_cache[key] = verdict
    return verdict


class ProxyCase(unittest.TestCase):
    """Starts origin, c-icap and Squid once for the class."""

    settings = {}

    @classmethod
    def setUpClass(cls):
        if not SERVICE:
            raise RuntimeError("PELMIX_ICAP_SERVICE names no service module")
        cls.stack = harness.Stack(SOURCE, SERVICE, NAME, cls.settings)
        # Class cleanups run even when setUpClass fails half-way.
        cls.addClassCleanup(cls.stack.stop)
        cls.stack.start()
        cls.origin = cls.stack.origin
        cls.work = os.path.join(cls.stack.dir, "client")
        os.mkdir(cls.work)

    def url(self, host, path):
        return self.origin.url(host, path)

    def get(self, host, path, timeout=30, **kw):
        return harness.fetch(self.stack.squid.port, self.url(host, path), self.work,
                             timeout=timeout, **kw)

    def fail_with_logs(self, message):
        self.fail("%s\n%s" % (message, self.stack.describe()))

    def assert_unchanged(self, host, path, reply=None):
        """The client gets the origin's body byte for byte, with its type and encoding."""
        reply = reply or self.get(host, path)
        sent = self.origin.sent_body(path)
        res = self.origin.resources[path]
        if reply.rc != 0 or reply.status != 200:
            self.fail_with_logs("%s: %r%s" % (path, reply, STALL_HINT if reply.rc == 28 else ""))
        self.assertEqual(reply.header("content-type"), res.content_type, path)
        self.assertEqual(reply.all("content-encoding"),
                         [v for n, v in res.headers if n.lower() == "content-encoding"], path)
        if reply.body != sent:
            self.fail("%s: %d bytes differ from the %d the origin sent (first difference at %d)"
                      % (path, len(reply.body), len(sent), first_difference(reply.body, sent)))
        length = reply.header("content-length")
        if length is not None:
            self.assertEqual(int(length), len(sent), path)
        return reply

    def assert_verdict(self, reply, expected):
        self.assertEqual(reply.all("x-pelmix-verdict"), [expected], reply)

    def assert_healthy(self, after):
        """c-icap's processes are all there, none died on a signal, none grew past the limit,
        and the proxy still serves a page through the service."""
        icap = self.stack.icap
        if not icap.process.alive():
            self.fail_with_logs("c-icap exited after %s" % after)
        self.assertEqual(icap.crashes(), [], "c-icap reports a crashed child after %s" % after)
        self.assertTrue(icap.process.children(), "c-icap has no child left after %s" % after)
        for pid, kb in icap.rss_kb().items():
            self.assertLess(kb, MEMORY_LIMIT_KB, "c-icap process %d: VmRSS %d kB after %s"
                            % (pid, kb, after))
            peak = peak_kb(pid)
            if peak is not None:
                self.assertLess(peak, MEMORY_LIMIT_KB, "c-icap process %d: VmHWM %d kB after %s"
                                % (pid, peak, after))
        self.assert_unchanged(CLEAN_HOST, "/clean.html")


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return i
    return min(len(a), len(b))


def peak_kb(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        return None
    return None


def wait_until(condition, seconds):
    deadline = time.time() + seconds
    while not condition():
        if time.time() > deadline:
            return False
        time.sleep(0.05)
    return True


class BlockTest(ProxyCase):
    """Action block, a scan budget of 32 KiB, one host always allowed and one always denied."""

    settings = pelmix_settings(Action="block", ScanBytes=BLOCK_SCAN_BYTES,
                               AllowHosts=ALLOWED_HOST, DenyHosts=DENIED_HOST)

    # --- responses that pass unchanged, whatever the service ---

    def test_service_sees_the_responses(self):
        def respmods():
            with open(self.stack.icap.access_log) as f:
                return f.read().count("RESPMOD %s " % NAME)
        before = respmods()
        self.assert_unchanged(CLEAN_HOST, "/clean.html")
        self.assertTrue(wait_until(lambda: respmods() > before, 10),
                        "c-icap logged no RESPMOD for the page:\n" + self.stack.describe())

    def test_clean_page(self):
        self.assert_unchanged(CLEAN_HOST, "/clean.html")

    def test_gzip_page(self):
        self.assert_unchanged(CLEAN_HOST, "/clean-gzip.html")

    def test_deflate_page(self):
        self.assert_unchanged(CLEAN_HOST, "/clean-deflate.html")

    def test_raw_deflate_page(self):
        self.assert_unchanged(CLEAN_HOST, "/clean-rawdeflate.html")

    @unittest.skipIf(harness.brotli is None, "python3-brotli is not installed")
    def test_brotli_page(self):
        self.assert_unchanged(CLEAN_HOST, "/clean-br.html")

    def test_chunked_page(self):
        self.assert_unchanged(CLEAN_HOST, "/chunked.html")

    def test_page_without_length(self):
        self.assert_unchanged(CLEAN_HOST, "/no-length.html")

    def test_large_page(self):
        self.assert_unchanged(CLEAN_HOST, "/large.html")

    def test_image(self):
        self.assert_unchanged(CLEAN_HOST, "/image.png")

    def test_script(self):
        self.assert_unchanged(CLEAN_HOST, "/script.js")

    def test_phishing_on_a_loopback_address_is_not_judged(self):
        # The engine leaves pages of private and loopback addresses alone.
        reply = harness.fetch(self.stack.squid.port,
                              "http://127.0.0.1:%d/login" % self.origin.port, self.work)
        self.assert_unchanged(None, "/login", reply)

    def test_unknown_names_stay_unresolved(self):
        reply = self.get("no-such-host.invalid", "/")
        self.assertNotEqual(reply.status, 200, reply)
        self.assertEqual([r for r in self.origin.requests if "invalid" in (r[2] or "")], [])

    # --- pelmix's verdicts ---

    @needs_verdicts
    def test_phishing_page_blocked(self):
        reply = self.get(PHISHING_HOST, "/login")
        self.assert_block_page(reply, self.url(PHISHING_HOST, "/login"),
                               self.origin.sent_body("/login"))

    @needs_verdicts
    def test_gzip_phishing_page_blocked(self):
        reply = self.get(PHISHING_HOST, "/phishing-gzip.html")
        self.assert_block_page(reply, self.url(PHISHING_HOST, "/phishing-gzip.html"),
                               self.origin.sent_body("/login"))

    @needs_verdicts
    def test_large_phishing_page_judged_on_its_first_bytes(self):
        path = "/large-phishing.html"
        prefix = self.origin.sent_body(path)[:BLOCK_SCAN_BYTES]
        self.assertNotEqual(cli_verdict(self.url(PHISHING_HOST, path), prefix, self.work),
                            "clean", "the page's first bytes must read as phishing")
        self.assert_block_page(self.get(PHISHING_HOST, path), self.url(PHISHING_HOST, path),
                               prefix)

    @needs_verdicts
    def test_phishing_past_the_budget_passes(self):
        path = "/late-phishing.html"
        url, body = self.url(CLEAN_HOST, path), self.origin.sent_body(path)
        self.assertNotEqual(cli_verdict(url, body, self.work), "clean",
                            "the whole page must read as phishing")
        self.assertEqual(cli_verdict(url, body[:BLOCK_SCAN_BYTES], self.work), "clean")
        self.assert_unchanged(CLEAN_HOST, path)

    @needs_verdicts
    def test_allowed_host_passes(self):
        self.assert_unchanged(ALLOWED_HOST, "/login")

    @needs_verdicts
    def test_denied_host_blocked(self):
        reply = self.get(DENIED_HOST, "/clean.html")
        self.assertEqual(reply.status, 403, reply)
        self.assertNotIn(self.origin.sent_body("/clean.html"), reply.body)

    def assert_block_page(self, reply, url, judged):
        if reply.status != 403:
            self.fail_with_logs("no block page: %r%s"
                                % (reply, STALL_HINT if reply.rc == 28 else ""))
        self.assertEqual(reply.rc, 0, reply)
        self.assertRegex(reply.header("content-type") or "", r"^text/html\b")
        self.assertIsNone(reply.header("content-encoding"), reply)
        self.assert_verdict(reply, cli_verdict(url, judged, self.work))
        page = reply.body.decode("utf-8")
        self.assertIn("PayPal", page)
        self.assertIn(PHISHING_HOST, page)
        self.assertNotRegex(page, r"(?i)<\s*script")
        self.assertNotRegex(page, r"(?i)\b(src|href|action|srcset|background)\s*=\s*[\"']?\s*"
                                  r"(https?:|//)")
        self.assertNotRegex(page, r"(?i)url\(\s*[\"']?\s*(https?:|//)")
        self.assertNotRegex(page, r"(?i)@import")
        # Nothing of the phishing page's form survives.
        self.assertNotIn("secure-update-center.example.net", page)
        self.assertNotRegex(page, r"(?i)type=\"?password")

    # --- hostile responses ---

    def test_compression_bomb(self):
        path = "/bomb.html"
        reply = self.get(CLEAN_HOST, path)
        self.assert_unchanged(CLEAN_HOST, path, reply)
        self.assert_healthy("a gzip stream of 1 GiB of zeros")

    def test_corrupt_gzip(self):
        for path in ("/corrupt-gzip.html", "/truncated-gzip.html"):
            with self.subTest(path=path):
                reply = self.get(CLEAN_HOST, path)
                # Passed as it came, or refused; never altered.
                self.assertIn(reply.status, (200, 403), reply)
                if reply.status == 200:
                    self.assert_unchanged(CLEAN_HOST, path, reply)
        self.assert_healthy("corrupt gzip bodies")

    def test_lying_content_length(self):
        reply = self.get(CLEAN_HOST, "/liar.html")
        sent = self.origin.sent_body("/liar.html")
        # The response is short: the client must learn it (an error status, or curl's error
        # about the transfer), and what it got is the start of what the origin sent.
        self.assertFalse(reply.rc == 0 and reply.status == 200, reply)
        if reply.status == 200:
            self.assertLessEqual(len(reply.body), len(sent), reply)
            self.assertEqual(reply.body, sent[:len(reply.body)], reply)
        self.assert_healthy("a response shorter than its Content-Length")

    def test_endless_body(self):
        # The page flows once judged: the client gets well past the scan budget, byte for
        # byte, then hangs up.
        want = 8 << 20
        conn = http.client.HTTPConnection("127.0.0.1", self.stack.squid.port, timeout=30)
        try:
            conn.request("GET", self.url(CLEAN_HOST, "/endless.html"))
            response = conn.getresponse()
            self.assertEqual(response.status, 200)
            got = response.read(want)
        finally:
            conn.close()
        self.assertEqual(len(got), want)
        if got != harness.endless_prefix(want):
            self.fail("the endless body arrived altered at byte %d"
                      % first_difference(got, harness.endless_prefix(want)))
        # With the client gone, the proxy drops the origin's connection.
        if not wait_until(lambda: self.origin.endless_open == 0, 20):
            self.fail_with_logs("the origin still sends the endless body")
        self.assert_healthy("an endless body")

    # --- ICAP requests that break the protocol, sent straight to c-icap ---

    def test_valid_raw_respmod(self):
        # The raw ICAP client speaks the protocol as Squid does: on one connection, a page
        # that fits in the preview and one that needs the rest sent after 100 Continue come
        # back whole or unchanged (204).
        client = harness.IcapClient(self.stack.icap.port, NAME)
        try:
            for path in ("/clean.html", "/large.html", "/script.js"):
                res = self.origin.resources[path]
                body = res.body
                head = (b"HTTP/1.1 200 OK\r\nContent-Type: %s\r\nContent-Length: %d\r\n\r\n"
                        % (res.content_type.encode(), len(body)))
                status, _, answer = client.respmod(self.url(CLEAN_HOST, path), head, body)
                self.assertIn(status, (200, 204), path)
                if status == 200:
                    self.assertEqual(answer, body, path)
        finally:
            client.close()

    def test_malformed_icap(self):
        port = self.stack.icap.port
        for name, data in malformed_requests(port, NAME, self.origin.sent_body("/clean.html")):
            with self.subTest(request=name):
                icap_exchange(port, data, patience=3)
                self.assert_healthy("a malformed ICAP request (%s)" % name)


# --- ICAP requests written by hand ---------------------------------------------------------


def http_parts(body, content_type="text/html; charset=utf-8", encoding=None):
    req = (b"GET http://%s/login HTTP/1.1\r\nHost: %s\r\nAccept: */*\r\n\r\n"
           % (CLEAN_HOST.encode(), CLEAN_HOST.encode()))
    res = b"HTTP/1.1 200 OK\r\nContent-Type: %s\r\n" % content_type.encode()
    if encoding:
        res += b"Content-Encoding: %s\r\n" % encoding.encode()
    res += b"Content-Length: %d\r\n\r\n" % len(body)
    return req, res


def chunked(body, size=4096):
    out = b"".join(b"%x\r\n%s\r\n" % (len(body[i:i + size]), body[i:i + size])
                   for i in range(0, len(body), size))
    return out + b"0\r\n\r\n"


def respmod(port, service, body):
    """A well-formed RESPMOD without preview."""
    req, res = http_parts(body)
    head = (b"RESPMOD icap://127.0.0.1:%d/%s ICAP/1.0\r\nHost: 127.0.0.1:%d\r\nAllow: 204\r\n"
            b"Encapsulated: req-hdr=0, res-hdr=%d, res-body=%d\r\n\r\n"
            % (port, service.encode(), port, len(req), len(req) + len(res)))
    return head + req + res + chunked(body)


def malformed_requests(port, service, body):
    """(name, bytes) of ICAP requests that break the protocol in one way each."""
    req, res = http_parts(body)
    start = (b"RESPMOD icap://127.0.0.1:%d/%s ICAP/1.0\r\nHost: 127.0.0.1\r\n"
             % (port, service.encode()))

    def encap(text):
        return start + b"Encapsulated: " + text + b"\r\n\r\n"

    good_offsets = b"req-hdr=0, res-hdr=%d, res-body=%d" % (len(req), len(req) + len(res))
    filler = bytes((i * 37 + 11) % 256 for i in range(4096))
    return [
        ("garbage", filler + b"\r\n\r\n"),
        ("empty request line", b"\r\n\r\n"),
        ("unknown method", b"FROB icap://127.0.0.1/%s ICAP/1.0\r\n\r\n" % service.encode()),
        ("unknown service", start.replace(service.encode(), b"no-such-service")
         + b"Encapsulated: " + good_offsets + b"\r\n\r\n" + req + res + chunked(body)),
        ("huge header", start + b"X-Filler: " + b"a" * (1 << 20) + b"\r\n"
         + b"Encapsulated: " + good_offsets + b"\r\n\r\n" + req + res + chunked(body)),
        ("a hundred thousand headers", start + b"X-N: v\r\n" * 100000
         + b"Encapsulated: " + good_offsets + b"\r\n\r\n" + req + res + chunked(body)),
        ("no Encapsulated", start + b"\r\n" + req + res + chunked(body)),
        ("Encapsulated past the end", encap(b"req-hdr=0, res-hdr=%d, res-body=100000" % len(req))
         + req + res + chunked(body)),
        ("Encapsulated backwards", encap(b"req-hdr=0, res-hdr=500, res-body=10") + req + res
         + chunked(body)),
        ("Encapsulated not numbers", encap(b"req-hdr=x, res-hdr=-5, res-body=99999999999999999999")
         + req + res + chunked(body)),
        ("Encapsulated inside the headers", encap(b"req-hdr=0, res-hdr=3, res-body=7") + req + res
         + chunked(body)),
        ("HTTP header that is not HTTP", encap(good_offsets) + req
         + filler[:len(res) - 4] + b"\r\n\r\n" + chunked(body)),
        ("truncated preview", start + b"Preview: 1024\r\nEncapsulated: " + good_offsets
         + b"\r\n\r\n" + req + res + b"400\r\n" + body[:300]),
        ("preview larger than announced", start + b"Preview: 10\r\nEncapsulated: " + good_offsets
         + b"\r\n\r\n" + req + res + b"%x\r\n%s\r\n0\r\n\r\n" % (len(body), body)),
        ("chunk size not hex", encap(good_offsets) + req + res + b"zz\r\n" + body[:100]
         + b"\r\n0\r\n\r\n"),
        ("negative chunk size", encap(good_offsets) + req + res + b"-1\r\n" + body[:100]),
        ("huge chunk size", encap(good_offsets) + req + res + b"ffffffffffffffff\r\n" + body[:100]),
        ("chunk longer than its size", encap(good_offsets) + req + res + b"10\r\n" + body[:300]
         + b"\r\n0\r\n\r\n"),
        ("body cut off", encap(good_offsets) + req + res + b"1000\r\n" + body[:200]),
        ("gzip body that is not gzip", encap(good_offsets.replace(
            b"res-body=%d" % (len(req) + len(res)),
            b"res-body=%d" % (len(req) + len(http_parts(body, encoding="gzip")[1]))))
         + req + http_parts(body, encoding="gzip")[1] + chunked(b"\x1f\x8b\x08\x00" + filler)),
        ("pipelined garbage", respmod(port, service, body) + filler),
    ]


def icap_exchange(port, data, patience=10):
    """Sends `data` on a new connection to c-icap, half-closes, and returns what came back
    within `patience` seconds (b"" when the server only closed)."""
    answer = b""
    with socket.create_connection(("127.0.0.1", port), timeout=patience) as sock:
        try:
            sock.sendall(data)
            sock.shutdown(socket.SHUT_WR)
        except OSError:
            pass
        deadline = time.time() + patience
        try:
            while time.time() < deadline:
                got = sock.recv(65536)
                if not got:
                    break
                answer += got
        except OSError:
            pass
    return answer


# --- action tag ---------------------------------------------------------------------------


@needs_verdicts
class TagTest(ProxyCase):
    """Action tag with a scan budget of 48 KiB: every page passes whole, with the verdict in
    X-Pelmix-Verdict."""

    settings = pelmix_settings(Action="tag", ScanBytes=TAG_SCAN_BYTES)

    def assert_tagged(self, host, path, judged=None):
        reply = self.assert_unchanged(host, path)
        url = self.url(host, path)
        judged = self.origin.sent_body(path) if judged is None else judged
        self.assert_verdict(reply, cli_verdict(url, judged, self.work))
        return reply

    def test_phishing_page_tagged(self):
        reply = self.assert_tagged(PHISHING_HOST, "/login")
        self.assertTrue(reply.header("x-pelmix-verdict").startswith("phishing; "), reply)

    def test_clean_page_tagged(self):
        reply = self.assert_tagged(CLEAN_HOST, "/clean.html")
        self.assertEqual(reply.header("x-pelmix-verdict"), "clean")

    def test_the_url_with_its_port(self):
        # The engine ignores ports: the verdict for the URL as fetched is the one without it.
        body = self.origin.sent_body("/login")
        self.assertEqual(cli_verdict(self.url(PHISHING_HOST, "/login"), body, self.work),
                         cli_verdict("http://%s/login" % PHISHING_HOST, body, self.work))

    def test_compressed_pages_tagged(self):
        clean = self.origin.sent_body("/clean.html")
        paths = ["/clean-gzip.html", "/clean-deflate.html", "/clean-rawdeflate.html",
                 "/chunked.html", "/no-length.html"]
        if harness.brotli is not None:
            paths.append("/clean-br.html")
        for path in paths:
            with self.subTest(path=path):
                self.assert_tagged(CLEAN_HOST, path, judged=clean)
        with self.subTest(path="/phishing-gzip.html"):
            reply = self.assert_tagged(PHISHING_HOST, "/phishing-gzip.html",
                                       judged=self.origin.sent_body("/login"))
            self.assertTrue(reply.header("x-pelmix-verdict").startswith("phishing; "), reply)

    def test_large_pages_judged_on_the_budget(self):
        for host, path in ((CLEAN_HOST, "/large.html"), (PHISHING_HOST, "/large-phishing.html"),
                           (CLEAN_HOST, "/late-phishing.html")):
            with self.subTest(path=path):
                self.assert_tagged(host, path,
                                   judged=self.origin.sent_body(path)[:TAG_SCAN_BYTES])
        # The budget decides: the whole of the last page reads as phishing.
        path = "/late-phishing.html"
        self.assertNotEqual(cli_verdict(self.url(CLEAN_HOST, path), self.origin.sent_body(path),
                                        self.work), "clean")

    def test_forged_verdicts_replaced(self):
        self.assert_tagged(PHISHING_HOST, "/forged-clean.html")
        self.assert_tagged(CLEAN_HOST, "/forged-phishing.html")


# --- reloading the knowledge base under traffic -------------------------------------------


@needs_verdicts
class ReloadTest(ProxyCase):
    """The knowledge base file is swapped for a broken one and back several times a second,
    atomically, while pages are fetched: a broken file is never taken, no answer is wrong."""

    @classmethod
    def setUpClass(cls):
        cls.kb_dir = tempfile.mkdtemp(prefix="pelmix-icap-kb-")
        cls.addClassCleanup(shutil.rmtree, cls.kb_dir, ignore_errors=True)
        os.chmod(cls.kb_dir, 0o755)
        cls.kb = os.path.join(cls.kb_dir, "current.kb")
        shutil.copyfile(KB, cls.kb)
        os.chmod(cls.kb, 0o644)
        cls.settings = pelmix_settings(Action="block", KnowledgeBase=cls.kb, ReloadSeconds=1)
        super().setUpClass()

    def swap(self, stop, counts):
        broken = b"this is no knowledge base\n" * 100
        good = True
        while not stop.wait(0.3):
            good = not good
            tmp = os.path.join(self.kb_dir, "next.kb")
            if good:
                shutil.copyfile(KB, tmp)
            else:
                with open(tmp, "wb") as f:
                    f.write(broken)
            os.chmod(tmp, 0o644)
            os.replace(tmp, self.kb)
            counts[good] += 1
        shutil.copyfile(KB, os.path.join(self.kb_dir, "next.kb"))
        os.replace(os.path.join(self.kb_dir, "next.kb"), self.kb)

    def test_reload_under_traffic(self):
        phishing_url = self.url(PHISHING_HOST, "/login")
        expected = cli_verdict(phishing_url, self.origin.sent_body("/login"), self.work)
        clean = self.origin.sent_body("/clean.html")
        stop, counts = threading.Event(), {True: 0, False: 0}
        swapper = threading.Thread(target=self.swap, args=(stop, counts))
        swapper.start()
        wrong = []
        # Long enough for several checks of the file (ReloadSeconds 1), however fast the
        # answers come.
        started = time.monotonic()
        try:
            i = -1
            while i < 199 or time.monotonic() - started < 6:
                i += 1
                if i % 2 == 0:
                    reply = self.get(PHISHING_HOST, "/login")
                    if reply.status != 403 or reply.all("x-pelmix-verdict") != [expected]:
                        wrong.append((i, "phishing", reply))
                else:
                    reply = self.get(CLEAN_HOST, "/clean.html")
                    if reply.rc != 0 or reply.status != 200 or reply.body != clean:
                        wrong.append((i, "clean", reply))
        finally:
            stop.set()
            swapper.join()
        self.assertGreater(counts[False], 5, "the knowledge base was hardly swapped")
        if wrong:
            self.fail_with_logs("%d of %d answers wrong, the first: %r"
                                % (len(wrong), i + 1, wrong[:3]))
        # Both kinds of file were met: good ones swapped in, broken ones refused.
        log = harness.read_text(self.stack.icap.server_log, limit=10**7)
        self.assertIn("reloaded", log)
        self.assertIn("reload failed, still serving the previous knowledge base", log)
        self.assert_healthy("reloads under traffic")
        reply = self.get(PHISHING_HOST, "/login")
        self.assertEqual(reply.status, 403, reply)


if __name__ == "__main__":
    unittest.main()
