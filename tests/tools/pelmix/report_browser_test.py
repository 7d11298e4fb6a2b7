"""`pelmix report` on a hostile page, read by an HTML parser and rendered by a real headless
Chromium (started here on a file: URL, every host name mapped to nowhere, so nothing can be
fetched): the report holds no script and no handler, the page's tricks are shown as text,
no script runs, and the screenshot shows the verdict in its colour."""

import html.parser
import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest
import zlib

CLI = os.environ["PELMIX_CLI"]
KB = os.environ["PELMIX_DEFAULT_KB"]
SOURCE = os.environ["PELMIX_SOURCE_DIR"]
URL = "http://paypal-secure-login.example.com/signin?a=\"><script>x</script>"

# Markers a script would write if one ran; the report's source never holds them whole.
HOSTILE = """<html><head><title>PayPal: Log in</title></textarea><script>document.title='RAN'+'NOW'</script></head>
<body><h1>Your PayPal account has been limited</h1>
<img src=x onerror="document.body.setAttribute('data-x','RAN'+'NOW')">
<p>Please verify your account <b onmouseover=alert(1)>now</b></textarea><script>document.write('RAN'+'NOW')</script>
</td></table></svg><style>body{display:none}</style><!-- --><p>Card number</p>
<form action="http://secure-update-center.example.net/&quot;&gt;&lt;script&gt;x&lt;/script&gt;">
<input name=password type=password><input name=cvv></form>
<a href="javascript:alert('RAN'+'NOW')">Verify</a>
<a href="http://evil.example/&lt;script&gt;">paypal.com</a>
<p>&lt;script&gt;alert(1)&lt;/script&gt; \x01\xff\xfe broken bytes</p></body></html>
"""

VOID = {"meta", "br", "hr", "img", "input", "link", "rect", "area", "base", "col", "wbr"}


class Checker(html.parser.HTMLParser):
    """Every tag and attribute, and whether the elements nest properly."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.tags, self.attributes, self.stack, self.faults, self.text = [], [], [], [], []

    def handle_starttag(self, tag, attrs):
        self.tags.append(tag)
        self.attributes += [name for name, _ in attrs]
        if tag not in VOID:
            self.stack.append(tag)

    def handle_startendtag(self, tag, attrs):
        self.tags.append(tag)
        self.attributes += [name for name, _ in attrs]

    def handle_endtag(self, tag):
        if tag in VOID:
            return
        if not self.stack or self.stack[-1] != tag:
            self.faults.append("</%s> closes %r" % (tag, self.stack[-1:]))
            return
        self.stack.pop()

    def handle_data(self, data):
        self.text.append(data)


def png_pixels(path):
    """(width, height, rows of RGB tuples) of an 8-bit RGB or RGBA PNG, not interlaced."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour in (2, 6) and interlace == 0, (depth, colour, interlace)
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw, stride, rows, previous = zlib.decompress(idat), width * channels, [], bytearray(width * channels)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xFF
        rows.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
        previous = line
    return width, height, rows


class ReportInABrowser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.chromium = shutil.which("chromium")
        if cls.chromium is None:
            raise AssertionError("chromium is not installed: scripts/setup installs it")
        cls.dir = tempfile.mkdtemp(prefix="pelmix-report-")
        cls.page = os.path.join(cls.dir, "hostile.html")
        with open(cls.page, "wb") as f:
            f.write(HOSTILE.encode("latin-1"))
        cls.report = os.path.join(cls.dir, "report.html")
        done = subprocess.run([CLI, "report", "--kb", KB, "--url", URL, cls.page, "-o", cls.report],
                              capture_output=True)
        assert done.returncode == 0, done.stderr
        with open(cls.report, "rb") as f:
            cls.source = f.read().decode("utf-8")  # valid UTF-8, or this raises

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def browser(self, *args):
        # Root needs --no-sandbox; every host resolves to nothing, so no request can leave.
        return subprocess.run(
            [self.chromium, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
             "--disable-extensions", "--host-resolver-rules=MAP * ~NOTFOUND",
             "--user-data-dir=" + os.path.join(self.dir, "profile"), "--window-size=1000,800",
             *args, "file://" + self.report],
            capture_output=True, timeout=120)

    def test_the_report_is_inert_html_that_shows_the_tricks_as_text(self):
        checker = Checker()
        checker.feed(self.source)
        checker.close()
        self.assertEqual(checker.faults, [])
        self.assertEqual(checker.stack, [])
        self.assertNotIn("script", checker.tags)
        for tag in ("img", "iframe", "frame", "link", "object", "embed", "textarea", "form", "a",
                    "input", "base"):
            self.assertNotIn(tag, checker.tags)
        self.assertEqual(checker.tags.count("style"), 1)  # the report's own
        self.assertEqual([a for a in checker.attributes if a.startswith("on")], [])
        self.assertNotIn("RANNOW", self.source)
        text = "".join(checker.text)
        # The URL and the form's host are quoted, not parsed as markup.
        self.assertIn(URL, text)
        self.assertIn("secure-update-center.example.net", text)
        self.assertIn("default-src 'none'", self.source)

    def test_the_verdict_matches_scan(self):
        scan = subprocess.run([CLI, "scan", "--kb", KB, "--url", URL, self.page],
                              capture_output=True, text=True)
        line = scan.stdout.strip()
        verdict = "PHISHING" if ": PHISHING" in line else "CLEAN"
        self.assertIn('id="verdict"><big>%s</big>' % verdict, self.source)
        weight = re.search(r"weight=(\S+)", line)
        if weight:
            self.assertIn("weight " + weight.group(1), self.source)

    def test_chromium_renders_it_and_runs_no_script(self):
        dom = self.browser("--dump-dom")
        self.assertEqual(dom.returncode, 0, dom.stderr)
        rendered = dom.stdout.decode("utf-8")
        self.assertIn('id="verdict"', rendered)
        self.assertNotIn("RANNOW", rendered)
        self.assertNotIn("data-x", rendered)
        self.assertIn("<title>pelmix: ", rendered)

        shot = os.path.join(self.dir, "shot.png")
        done = self.browser("--screenshot=" + shot)
        self.assertEqual(done.returncode, 0, done.stderr)
        width, height, rows = png_pixels(shot)
        self.assertEqual((width, height), (1000, 800))
        phishing = 'class="verdict phishing"' in self.source
        want = (0xB0, 0x00, 0x20) if phishing else (0x1B, 0x7A, 0x3A)
        banner = sum(1 for row in rows[:160] for pixel in row
                     if all(abs(a - b) <= 8 for a, b in zip(pixel, want)))
        # The banner fills most of the page's width for some 80 pixels.
        self.assertGreater(banner, 40000, "the verdict's banner is not on the screenshot")


if __name__ == "__main__":
    unittest.main(verbosity=1)
