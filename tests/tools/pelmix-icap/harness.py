"""The servers behind the ICAP proxy tests and benchmark: an origin web server (a thread of
this process), c-icap with one service, and Squid handing every response to that service. All
of them listen on 127.0.0.1 on ports chosen here, with their files in one temporary
directory, and `Stack.stop` ends every process it started, also after a failed start."""

import gzip
import http.server
import os
import pwd
import random
import re
import shutil
import signal
import socket
import socketserver
import subprocess
import sys
import tempfile
import threading
import time
import zlib

try:
    import brotli
except ImportError:  # Debian: python3-brotli
    brotli = None

HERE = os.path.dirname(os.path.abspath(__file__))
C_ICAP = "/usr/bin/c-icap"
SQUID = "/usr/sbin/squid"
CURL = "/usr/bin/curl"

PHISHING_HOST = "paypal-secure-login.example.com"
CLEAN_HOST = "shop.example.org"
ALLOWED_HOST = "paypal-allowed.example.com"
DENIED_HOST = "denied.example.org"
TEST_HOSTS = (PHISHING_HOST, CLEAN_HOST, ALLOWED_HOST, DENIED_HOST)

# The decoded size of the compression bomb; its gzip stream is about 1 MB.
BOMB_SIZE = 1 << 30
# What the lying response announces and what it sends before closing.
LIAR_LENGTH, LIAR_SENT = 100000, 100
# The endless body stops by itself after this long or this much, whichever comes first.
ENDLESS_SECONDS, ENDLESS_BYTES = 120, 2 << 30


def free_port():
    """A loopback TCP port that nothing listens on right now."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, alive, describe, seconds=30):
    """Waits until 127.0.0.1:port accepts connections. `alive()` false (the server exited) or
    the time running out raises with `describe()`, the server's logs."""
    deadline = time.time() + seconds
    while True:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return
        except OSError:
            pass
        if not alive():
            raise RuntimeError("the server exited before listening on %d:\n%s" % (port, describe()))
        if time.time() > deadline:
            raise RuntimeError("nothing listens on %d after %d s:\n%s"
                               % (port, seconds, describe()))
        time.sleep(0.05)


def read_text(path, limit=20000):
    """The last `limit` characters of a log file, or a note that it is missing."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        return "(%s: %s)" % (path, e.strerror)
    return "--- %s ---\n%s" % (path, data[-limit:].decode("utf-8", "replace"))


def fill(template, **fields):
    with open(os.path.join(HERE, template)) as f:
        text = f.read()
    for name, value in fields.items():
        text = text.replace("@%s@" % name, str(value))
    leftover = [line for line in text.splitlines()
                if not line.startswith("#") and re.search(r"@[A-Z_]+@", line)]
    if leftover:
        raise RuntimeError("%s: fields left unfilled: %r" % (template, leftover))
    return text


def give_to(path, user):
    """Makes `path` (a directory) owned by `user` when we are root, so that a server that drops
    to that user can write there."""
    if os.geteuid() == 0:
        entry = pwd.getpwnam(user)
        os.chown(path, entry.pw_uid, entry.pw_gid)


# --- what the origin serves -------------------------------------------------------------


def example(source_dir, name):
    with open(os.path.join(source_dir, "examples", name), "rb") as f:
        return f.read()


def large_page(size, head, lead=b"", tail=b""):
    """An HTML page of about `size` bytes: `head` (a document's start up to <body>), `lead`,
    then paragraphs of ordinary newsletter text, then `tail` and the end of the document."""
    rng = random.Random(size)
    words = (b"allotment committee seed swap community hall spring plot compost bins paths "
             b"inspection tomatoes beans marrows rainwater volunteers harvest festival shed "
             b"wheelbarrow orchard blossom hedge trimming tea cake raffle members notice").split()
    parts = [head, lead]
    total = len(head) + len(lead) + len(tail)
    n = 0
    while total < size:
        n += 1
        text = b" ".join(rng.choice(words) for _ in range(60))
        para = b"<p id=\"n%d\">Item %d: %s.</p>\n" % (n, n, text.capitalize())
        parts.append(para)
        total += len(para)
    parts.append(tail)
    parts.append(b"</body></html>\n")
    return b"".join(parts)


def split_page(page):
    """(everything up to and including <body>, the body's content) of a small example page."""
    start = page.index(b"<body>") + len(b"<body>")
    end = page.rindex(b"</body>")
    return page[:start] + b"\n", page[start:end]


def png_image(width=256, height=256, seed=7):
    """A valid PNG of noise: incompressible, so it is about 200 KB."""
    rng = random.Random(seed)
    rows = b"".join(b"\0" + bytes(rng.getrandbits(8) for _ in range(width * 3))
                    for _ in range(height))

    def chunk(kind, data):
        body = kind + data
        return len(data).to_bytes(4, "big") + body + zlib.crc32(body).to_bytes(4, "big")

    header = width.to_bytes(4, "big") + height.to_bytes(4, "big") + bytes([8, 2, 0, 0, 0])
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 1))
            + chunk(b"IEND", b""))


def script_file():
    lines = [b"// calendar widget for the allotment society's pages",
             b"(function () {", b"  'use strict';"]
    for i in range(1500):
        lines.append(b"  var entry%d = {day: %d, title: 'Work party %d', place: 'community hall'};"
                     % (i, i % 28 + 1, i))
    lines += [b"  document.addEventListener('DOMContentLoaded', function () {",
              b"    document.title = document.title + ' - calendar';", b"  });", b"})();", b""]
    return b"\n".join(lines)


def bomb_stream(size=BOMB_SIZE):
    """A valid gzip stream of `size` zero bytes (a multiple of 1 MiB), built from one
    repeated deflate block, so that it costs a CRC pass and not a compression pass."""
    block = 1 << 20
    zeros = bytes(block)
    co = zlib.compressobj(9, zlib.DEFLATED, -15)
    piece = co.compress(zeros) + co.flush(zlib.Z_FULL_FLUSH)
    # After a full flush the compressor starts afresh, so every block compresses alike.
    again = co.compress(zeros) + co.flush(zlib.Z_FULL_FLUSH)
    assert piece == again
    crc = 0
    for _ in range(size // block):
        crc = zlib.crc32(zeros, crc)
    final = zlib.compressobj(9, zlib.DEFLATED, -15).flush(zlib.Z_FINISH)
    return (b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff" + piece * (size // block) + final
            + crc.to_bytes(4, "little") + (size & 0xFFFFFFFF).to_bytes(4, "little"))


def endless_piece(i):
    """The i-th chunk of the endless body; `endless_prefix` rebuilds what a client got."""
    return b"<p>Endless paragraph %09d: the page keeps coming and never ends.</p>\n" % i


def endless_prefix(length):
    out, i, have = [], 0, 0
    while have < length:
        piece = endless_piece(i)
        out.append(piece)
        have += len(piece)
        i += 1
    return b"".join(out)[:length]


class Resource:
    """One response of the origin. mode: "length" (Content-Length), "chunked", "close" (an
    HTTP/1.0 answer without a length, ended by closing), "liar", "endless" or "stream" (the
    body sent chunked in 64 KB pieces)."""

    def __init__(self, body, content_type, mode="length", headers=()):
        self.body = body
        self.content_type = content_type
        self.mode = mode
        self.headers = list(headers)


def origin_resources(source_dir):
    phishing = example(source_dir, "phishing-page.html")
    clean = example(source_dir, "clean-page.html")
    clean_head, clean_body = split_page(clean)
    phish_head, phish_body = split_page(phishing)
    html = "text/html; charset=utf-8"
    raw = zlib.compressobj(6, zlib.DEFLATED, -15)
    r = {
        "/login": Resource(phishing, html),
        "/clean.html": Resource(clean, html),
        "/clean-gzip.html": Resource(gzip.compress(clean, mtime=0), html,
                                     headers=[("Content-Encoding", "gzip")]),
        "/clean-deflate.html": Resource(zlib.compress(clean), html,
                                        headers=[("Content-Encoding", "deflate")]),
        # Some servers send deflate without the zlib wrapper; browsers take it all the same.
        "/clean-rawdeflate.html": Resource(raw.compress(clean) + raw.flush(), html,
                                           headers=[("Content-Encoding", "deflate")]),
        "/chunked.html": Resource(clean, html, mode="chunked"),
        "/no-length.html": Resource(clean, html, mode="close"),
        "/large.html": Resource(large_page(5 << 20, clean_head, clean_body), html),
        "/image.png": Resource(png_image(), "image/png"),
        "/script.js": Resource(script_file(), "application/javascript"),
        "/phishing-gzip.html": Resource(gzip.compress(phishing, mtime=0), html,
                                        headers=[("Content-Encoding", "gzip")]),
        # The phishing content first, then 5 MB of ordinary text; and the other way round.
        "/large-phishing.html": Resource(large_page(5 << 20, phish_head, phish_body), html),
        "/late-phishing.html": Resource(large_page(5 << 20, clean_head, clean_body,
                                                   tail=phish_body), html),
        # Pages that bring their own verdict: the service must replace it.
        "/forged-clean.html": Resource(phishing, html, headers=[("X-Pelmix-Verdict", "clean")]),
        "/forged-phishing.html": Resource(clean, html, headers=[
            ("X-Pelmix-Verdict", "phishing; weight=1; target=Forged"),
            ("x-pelmix-verdict", "clean")]),
        # Hostile answers.
        "/bomb.html": Resource(None, html, mode="stream", headers=[("Content-Encoding", "gzip")]),
        "/corrupt-gzip.html": Resource(b"\x1f\x8b\x08\x00garbage that is not deflate" * 40, html,
                                       headers=[("Content-Encoding", "gzip")]),
        "/truncated-gzip.html": Resource(gzip.compress(clean * 20, mtime=0)[:300], html,
                                         headers=[("Content-Encoding", "gzip")]),
        "/liar.html": Resource(clean[:LIAR_SENT], html, mode="liar"),
        "/endless.html": Resource(None, html, mode="endless"),
    }
    if brotli is not None:
        r["/clean-br.html"] = Resource(brotli.compress(clean), html,
                                       headers=[("Content-Encoding", "br")])
    return r


class Origin:
    """The origin web server: a thread of this process on 127.0.0.1."""

    def __init__(self, source_dir):
        self.resources = origin_resources(source_dir)
        self.bomb = None
        self.stopping = threading.Event()
        self.lock = threading.Lock()
        self.endless_open = 0      # endless bodies being sent right now
        self.endless_sent = []     # bytes sent by each finished endless body
        self.requests = []         # (method, path, Host) of every request, in order
        origin = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"
            # Headers and body go out in separate writes: without this, Nagle's algorithm
            # and the proxy's delayed ACK hold every small answer back by 40 ms.
            disable_nagle_algorithm = True

            def log_message(self, *args):
                pass

            def do_GET(self):
                with origin.lock:
                    origin.requests.append(("GET", self.path, self.headers.get("Host")))
                res = origin.resources.get(self.path)
                if res is None:
                    body = b"not here\n"
                    self.send_response(404)
                    self.send_header("Content-Type", "text/plain")
                    self.send_header("Content-Length", str(len(body)))
                    self.end_headers()
                    self.wfile.write(body)
                    return
                try:
                    origin.serve(self, res)
                except (BrokenPipeError, ConnectionResetError):
                    self.close_connection = True

        class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
            daemon_threads = True
            allow_reuse_address = True

            def handle_error(self, request, client_address):
                # A client that goes away mid-answer is part of the tests; anything else is
                # a fault of the origin and is printed.
                if not isinstance(sys.exc_info()[1], OSError):
                    super().handle_error(request, client_address)

        self.server = Server(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)

    def start(self):
        self.thread.start()

    def stop(self):
        self.stopping.set()
        self.server.shutdown()
        self.server.server_close()

    def url(self, host, path):
        return "http://%s:%d%s" % (host, self.port, path)

    def serve(self, h, res):
        if res.mode == "close":
            h.wfile.write(b"HTTP/1.0 200 OK\r\nContent-Type: %s\r\n\r\n"
                          % res.content_type.encode())
            h.wfile.write(res.body)
            h.close_connection = True
            return
        h.send_response(200)
        h.send_header("Content-Type", res.content_type)
        for name, value in res.headers:
            h.send_header(name, value)
        if res.mode == "length":
            h.send_header("Content-Length", str(len(res.body)))
            h.end_headers()
            h.wfile.write(res.body)
        elif res.mode == "liar":
            h.send_header("Content-Length", str(LIAR_LENGTH))
            h.send_header("Connection", "close")
            h.end_headers()
            h.wfile.write(res.body)
            h.close_connection = True
        elif res.mode == "chunked":
            h.send_header("Transfer-Encoding", "chunked")
            h.end_headers()
            body, sizes, at, i = res.body, (1, 17, 100, 4096, 333), 0, 0
            while at < len(body):
                piece = body[at:at + sizes[i % len(sizes)]]
                h.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                at += len(piece)
                i += 1
            h.wfile.write(b"0\r\n\r\n")
        elif res.mode == "stream":
            h.send_header("Transfer-Encoding", "chunked")
            h.end_headers()
            body = self.bomb_bytes()
            for at in range(0, len(body), 65536):
                if self.stopping.is_set():
                    break
                piece = body[at:at + 65536]
                h.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            h.wfile.write(b"0\r\n\r\n")
        elif res.mode == "endless":
            h.send_header("Transfer-Encoding", "chunked")
            h.send_header("Connection", "close")
            h.end_headers()
            h.close_connection = True
            self.endless(h)

    def endless(self, h):
        with self.lock:
            self.endless_open += 1
        sent, i, start = 0, 0, time.time()
        try:
            while not self.stopping.is_set() and sent < ENDLESS_BYTES \
                    and time.time() - start < ENDLESS_SECONDS:
                piece = b"".join(endless_piece(j) for j in range(i, i + 64))
                i += 64
                h.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                sent += len(piece)
        except OSError:
            pass
        finally:
            with self.lock:
                self.endless_open -= 1
                self.endless_sent.append(sent)

    def bomb_bytes(self):
        with self.lock:
            if self.bomb is None:
                self.bomb = bomb_stream()
            return self.bomb

    def sent_body(self, path):
        """The body bytes the origin sends for `path`."""
        if path == "/bomb.html":
            return self.bomb_bytes()
        return self.resources[path].body


# --- the servers ------------------------------------------------------------------------


class Process:
    """A server process with its log files; `stop` ends it and whatever it forked."""

    def __init__(self, name, argv, logs):
        self.name = name
        self.logs = logs
        self.output = logs[0]
        with open(self.output, "ab") as out:
            self.proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out,
                                         stderr=subprocess.STDOUT, start_new_session=True)

    def alive(self):
        return self.proc.poll() is None

    def describe(self):
        status = "running" if self.alive() else "exited with %s" % self.proc.returncode
        return "%s %s\n%s" % (self.name, status, "\n".join(read_text(p) for p in self.logs))

    def children(self):
        """Every live process below this one (c-icap's children)."""
        found, todo = [], [self.proc.pid]
        while todo:
            parent = todo.pop()
            for pid in os.listdir("/proc"):
                if not pid.isdigit():
                    continue
                try:
                    with open("/proc/%s/stat" % pid) as f:
                        fields = f.read().rsplit(")", 1)[1].split()
                except OSError:
                    continue
                if int(fields[1]) == parent and fields[0] != "Z":
                    found.append(int(pid))
                    todo.append(int(pid))
        return found

    def stop(self, seconds=15):
        if self.proc.poll() is None:
            family = self.children()
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=seconds)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
            for pid in family:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass


def rss_kb(pid):
    """VmRSS of a process in kB, or None when it is gone."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        return None
    return None


class CIcap:
    """c-icap with one service. `settings` are the service's own directives (name -> value),
    written as NAME.Directive after the Service line."""

    def __init__(self, base, service_path, service_name, settings):
        self.dir = os.path.join(base, "c-icap")
        os.mkdir(self.dir)
        os.mkdir(os.path.join(self.dir, "tmp"))
        self.port = free_port()
        self.service_name = service_name
        # As root, c-icap runs as its own user as a deployment would: it opens the logs before
        # it drops to that user, and its pid file, commands socket and temporary files after.
        root = os.geteuid() == 0
        text = fill("c-icap.conf.in", ICAP_PORT=self.port, DIR=self.dir,
                    ICAP_SERVICE=service_name, SERVICE_PATH=service_path,
                    USER="User c-icap\nGroup nogroup" if root else "")
        for name, value in settings.items():
            text += "%s.%s %s\n" % (service_name, name, value)
        self.conf = os.path.join(self.dir, "c-icap.conf")
        with open(self.conf, "w") as f:
            f.write(text)
        if root:
            give_to(self.dir, "c-icap")
            give_to(os.path.join(self.dir, "tmp"), "c-icap")
        self.server_log = os.path.join(self.dir, "server.log")
        self.access_log = os.path.join(self.dir, "access.log")
        self.process = None

    def start(self):
        # -D: c-icap reports a configuration error on stdout only, and then exits with 0.
        self.process = Process("c-icap", [C_ICAP, "-N", "-D", "-f", self.conf],
                               [os.path.join(self.dir, "output"), self.server_log])
        wait_for_port(self.port, self.process.alive, self.describe)

    def describe(self):
        return self.process.describe() if self.process else "c-icap not started"

    def pids(self):
        return [self.process.proc.pid] + self.process.children()

    def rss_kb(self):
        """{pid: VmRSS in kB} of the main process and its children."""
        return {pid: rss_kb(pid) for pid in self.pids() if rss_kb(pid) is not None}

    def crashes(self):
        """The lines in which c-icap reports a child that did not exit normally."""
        try:
            with open(self.server_log, errors="replace") as f:
                return [line for line in f if "did not exit normally" in line or "signaled" in line]
        except OSError:
            return []

    def stop(self):
        if self.process:
            self.process.stop()


class Squid:
    def __init__(self, base, icap_port, service_name, adaptation=True, name="squid"):
        self.dir = os.path.join(base, name)
        os.mkdir(self.dir)
        self.port = free_port()
        with open(os.path.join(self.dir, "hosts"), "w") as f:
            for host in TEST_HOSTS:
                f.write("127.0.0.1 %s\n" % host)
        self.conf = os.path.join(self.dir, "squid.conf")
        with open(self.conf, "w") as f:
            f.write(fill("squid.conf.in", SQUID_PORT=self.port, ICAP_PORT=icap_port, DIR=self.dir,
                         ICAP_SERVICE=service_name, ICAP_ENABLE="on" if adaptation else "off"))
        # Squid started as root works as user proxy.
        give_to(self.dir, "proxy")
        self.cache_log = os.path.join(self.dir, "cache.log")
        self.access_log = os.path.join(self.dir, "access.log")
        self.process = None

    def start(self):
        self.process = Process("squid", [SQUID, "-N", "-f", self.conf],
                               [os.path.join(self.dir, "output"), self.cache_log])
        wait_for_port(self.port, self.process.alive, self.describe)

    def describe(self):
        return self.process.describe() if self.process else "squid not started"

    def stop(self):
        if self.process:
            self.process.stop()


class Stack:
    """Origin, c-icap and Squid in a fresh temporary directory. Build it, register `stop` as a
    cleanup, then `start`: a start that fails half-way leaves nothing running once stopped."""

    def __init__(self, source_dir, service_path, service_name, settings, adaptation=True):
        self.dir = tempfile.mkdtemp(prefix="pelmix-icap-")
        # Squid and c-icap work as other users when we are root: they must reach their folders.
        os.chmod(self.dir, 0o755)
        self.started = []
        self.origin = None
        try:
            self.origin = Origin(source_dir)
            self.icap = CIcap(self.dir, service_path, service_name, settings)
            self.squid = Squid(self.dir, self.icap.port, service_name, adaptation)
        except BaseException:
            if self.origin is not None:
                self.origin.server.server_close()
            shutil.rmtree(self.dir, ignore_errors=True)
            raise

    def start(self):
        self.origin.start()
        self.started.append(self.origin)
        self.icap.start()
        self.started.append(self.icap)
        self.squid.start()
        self.started.append(self.squid)

    def describe(self):
        return "%s\n%s" % (self.icap.describe(), self.squid.describe())

    def stop(self):
        for server in reversed(self.started):
            try:
                server.stop()
            except Exception:
                pass
        self.started = []
        if os.environ.get("PELMIX_ICAP_KEEP"):
            print("kept", self.dir)
        else:
            shutil.rmtree(self.dir, ignore_errors=True)


# --- clients ----------------------------------------------------------------------------


class Reply:
    def __init__(self, rc, status, headers, body, error):
        self.rc = rc              # curl's exit status
        self.status = status      # the HTTP status, 0 when none came
        self.headers = headers    # [(lower-case name, value)] of the final response
        self.body = body
        self.error = error        # curl's stderr

    def header(self, name):
        values = self.all(name)
        return values[0] if values else None

    def all(self, name):
        return [v for n, v in self.headers if n == name.lower()]

    def __repr__(self):
        return "<curl rc=%d status=%d %d bytes %r %s>" % (
            self.rc, self.status, len(self.body), self.headers, self.error.strip())


def curl_env():
    env = dict(os.environ)
    for name in list(env):
        if name.lower() in ("http_proxy", "https_proxy", "all_proxy", "no_proxy"):
            del env[name]
    return env


def fetch(proxy_port, url, workdir, timeout=60, extra=()):
    """GET `url` through the proxy with curl, which sends the absolute URL (port included) as
    a proxy client does and leaves the body as it came: no --compressed."""
    fd, head = tempfile.mkstemp(dir=workdir, suffix=".head")
    os.close(fd)
    fd, body = tempfile.mkstemp(dir=workdir, suffix=".body")
    os.close(fd)
    try:
        done = subprocess.run(
            [CURL, "-sS", "--proxy", "http://127.0.0.1:%d" % proxy_port, "--max-time", str(timeout),
             "-D", head, "-o", body, *extra, url],
            stdin=subprocess.DEVNULL, capture_output=True, env=curl_env(), timeout=timeout + 30)
        with open(head, "rb") as f:
            head_bytes = f.read()
        with open(body, "rb") as f:
            body_bytes = f.read()
    finally:
        os.unlink(head)
        os.unlink(body)
    status, headers = 0, []
    for block in head_bytes.replace(b"\r\n", b"\n").split(b"\n\n"):
        lines = [line for line in block.decode("latin-1").split("\n") if line]
        if not lines or not lines[0].startswith("HTTP/"):
            continue
        parts = lines[0].split()
        status = int(parts[1]) if len(parts) > 1 and parts[1].isdigit() else 0
        headers = []
        for line in lines[1:]:
            if ":" in line:
                name, value = line.split(":", 1)
                headers.append((name.strip().lower(), value.strip()))
    return Reply(done.returncode, status, headers, body_bytes, done.stderr.decode(errors="replace"))


class IcapClient:
    """One keep-alive ICAP connection asking RESPMOD as Squid does: the encapsulated request
    and response headers, a preview of the body's first `preview` bytes, the rest after a
    100 Continue."""

    def __init__(self, port, service, preview=1024, timeout=30):
        self.port, self.service, self.preview = port, service, preview
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        self.buf = b""
        self.closing = False  # the server said Connection: close (MaxKeepAliveRequests)

    def close(self):
        self.sock.close()

    def _more(self):
        got = self.sock.recv(65536)
        if not got:
            raise ConnectionError("c-icap closed the connection")
        self.buf += got

    def _until(self, mark):
        while mark not in self.buf:
            self._more()
        head, self.buf = self.buf.split(mark, 1)
        return head

    def _exactly(self, n):
        while len(self.buf) < n:
            self._more()
        data, self.buf = self.buf[:n], self.buf[n:]
        return data

    def _chunks(self):
        body = []
        while True:
            size = int(self._until(b"\r\n").split(b";")[0].strip(), 16)
            if size == 0:
                self._until(b"\r\n")  # the end of the (empty) trailer
                return b"".join(body)
            body.append(self._exactly(size))
            if self._exactly(2) != b"\r\n":
                raise ValueError("a chunk of the answer does not end with CRLF")

    @staticmethod
    def _chunked(data):
        return b"".join(b"%x\r\n%s\r\n" % (len(data[i:i + 65536]), data[i:i + 65536])
                        for i in range(0, len(data), 65536))

    def respmod(self, url, response_head, body):
        """Returns (ICAP status, HTTP head or None, body or None); None: unchanged (204)."""
        host = url.split("/")[2]
        req = b"GET %s HTTP/1.1\r\nHost: %s\r\n\r\n" % (url.encode(), host.encode())
        head = (b"RESPMOD icap://127.0.0.1:%d/%s ICAP/1.0\r\nHost: 127.0.0.1:%d\r\n"
                b"Allow: 204\r\nPreview: %d\r\n"
                b"Encapsulated: req-hdr=0, res-hdr=%d, res-body=%d\r\n\r\n"
                % (self.port, self.service.encode(), self.port, min(self.preview, len(body)),
                   len(req), len(req) + len(response_head)))
        first, rest = body[:self.preview], body[self.preview:]
        end = b"0; ieof\r\n\r\n" if not rest else b"0\r\n\r\n"
        self.sock.sendall(head + req + response_head + self._chunked(first) + end)
        while True:
            status_line, *fields = self._until(b"\r\n\r\n").decode("latin-1").split("\r\n")
            status = int(status_line.split()[1])
            if status == 100:
                self.sock.sendall(self._chunked(rest) + b"0\r\n\r\n")
                continue
            break
        self.closing = any(f.lower().replace(" ", "") == "connection:close" for f in fields)
        if status == 204:
            return status, None, None
        if status != 200:
            return status, None, None
        encapsulated = [f.split(":", 1)[1] for f in fields if f.lower().startswith("encapsulated:")]
        if not encapsulated:
            raise ValueError("an ICAP 200 without Encapsulated")
        offsets = dict(part.strip().split("=") for part in encapsulated[0].split(","))
        if "res-body" in offsets:
            http_head = self._exactly(int(offsets["res-body"]))
            return status, http_head, self._chunks()
        http_head = self._exactly(int(offsets.get("null-body", 0)))
        return status, http_head, b""
