"""What the tests of the Rspamd module and the SpamAssassin plugin share: the mails and the
verdicts `pelmix mail` gives them, a pelmixd on a loopback port, and a stand-in daemon that
answers badly (or as a pelmixd with reasons would) and records what it was sent.

Paths come from the environment, as CTest sets them: PELMIXD, PELMIX_CLI, PELMIX_DEFAULT_KB,
PELMIX_SOURCE_DIR, and PELMIX_MODULE when the binaries do not find the module themselves."""

import json
import os
import re
import signal
import socket
import subprocess
import tempfile
import threading
import time

PELMIXD = os.environ["PELMIXD"]
CLI = os.environ["PELMIX_CLI"]
KB = os.environ["PELMIX_DEFAULT_KB"]
SOURCE = os.environ["PELMIX_SOURCE_DIR"]
MODULE = os.environ.get("PELMIX_MODULE")
MODULE_ARGS = ["--module", MODULE] if MODULE else []


def mail_files():
    """Every example mail and every single-message test mail (an mbox is several messages, and
    the filters take one message at a time)."""
    files = []
    for directory in (os.path.join(SOURCE, "examples"), os.path.join(SOURCE, "tests/data/mail")):
        files += sorted(os.path.join(directory, n) for n in os.listdir(directory)
                        if n.endswith(".eml"))
    return files


def cli_verdicts(files):
    """{file: (phishing, weight, organisation, reasons)} from `pelmix mail --explain` on the
    default knowledge base; the organisation is the target's first annotation and the reasons
    their features' names, as the filters show them."""
    done = subprocess.run([CLI, *MODULE_ARGS, "mail", "--json", "--explain", "--kb", KB, *files],
                          capture_output=True, text=True)
    verdicts = {}
    for line in done.stdout.splitlines():
        judged = json.loads(line)
        if "error" in judged:
            continue
        reasons = [r["feature"] for r in judged.get("reasons", [])]
        if judged["phishing"]:
            verdicts[judged["file"]] = (True, judged["weight"], judged["target"].split("|")[0],
                                        reasons)
        else:
            verdicts[judged["file"]] = (False, None, "", reasons)
    missing = [f for f in files if f not in verdicts]
    if missing:
        raise AssertionError("pelmix mail gave no verdict for %s:\n%s%s"
                             % (missing, done.stdout, done.stderr))
    return verdicts


class FilterTest:
    """What both filters' tests check the same way. A test class mixes it in and sets `host`
    (the running filter, with `log()` and `dir`), `host_name` and `pelmix_port`."""

    def assertLogged(self, text, times=1):
        """TEXT is in the filter's log at least TIMES times (it may write a moment later)."""
        deadline = time.time() + 5
        while self.host.log().count(text) < times:
            if time.time() > deadline:
                self.fail("not in %s's log %d times: %r\n%s"
                          % (self.host_name, times, text, self.host.log()[-3000:]))
            time.sleep(0.1)

    def mails_and_verdicts(self):
        """The test mails and `pelmix mail`'s verdicts, which must hold phishing with a target
        and clean ones."""
        files = mail_files()
        verdicts = cli_verdicts(files)
        self.assertTrue(any(v[0] for v in verdicts.values()))
        self.assertTrue(any(v[2] for v in verdicts.values() if v[0]), "no phishing target")
        self.assertTrue(any(not v[0] for v in verdicts.values()))
        return files, verdicts

    def oversized_mail(self, max_size):
        """The phishing example padded past `max_size`, in the filter's folder."""
        big = os.path.join(self.host.dir, "big.eml")
        with open(os.path.join(SOURCE, "examples/phishing-mail.eml"), "rb") as f:
            message = f.read()
        with open(big, "wb") as f:
            f.write(message + b"\n" + (b"x" * 75 + b"\n") * (max_size // 76 + 1))
        return big

    def check_against(self, answer, path):
        """The filter's result and time for `path` while a stand-in answers `answer` on
        pelmixd's port (None: nothing listens there); and the stand-in, closed."""
        stub = Stub(self.pelmix_port, answer) if answer else None
        try:
            result, took = self.host.check(path)
        finally:
            if stub:
                stub.close()
        return result, took, stub


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, proc, what, timeout=90):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if proc is not None and proc.poll() is not None:
            raise AssertionError("%s exited with status %s" % (what, proc.returncode))
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.1)
    raise AssertionError("%s did not listen on port %d" % (what, port))


class Pelmixd:
    """A pelmixd on 127.0.0.1:PORT, stopped with SIGTERM (which must end it with status 0)."""

    def __init__(self, port, *args):
        self.port = port
        self.log = tempfile.TemporaryFile()
        self.proc = subprocess.Popen(
            [PELMIXD, *MODULE_ARGS, "--kb", KB, "--listen", "127.0.0.1:%d" % port,
             "--threads", "4", *args], stdout=subprocess.DEVNULL, stderr=self.log)
        wait_for_port(port, self.proc, "pelmixd")

    def mail_requests(self):
        """How many /v1/mail requests it has answered, from /metrics."""
        with socket.create_connection(("127.0.0.1", self.port), timeout=5) as s:
            s.sendall(b"GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
            data = b""
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
        return sum(int(float(m)) for m in re.findall(
            rb'pelmixd_requests_total\{[^}]*endpoint="mail"[^}]*\} (\S+)', data))

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        status = self.proc.wait(timeout=30)
        self.log.seek(0)
        text = self.log.read().decode(errors="replace")
        self.log.close()
        if status != 0:
            raise AssertionError("pelmixd ended with status %d:\n%s" % (status, text))

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.proc.poll() is None:
            self.stop()


def http_answer(status, body):
    """An answer with the header fields pelmixd sends to a client that asks for keep-alive:
    "Connection: keep-alive", without which Rspamd 3.4 does not keep a connection."""
    reason = {200: b"OK", 500: b"Internal Server Error"}.get(status, b"Other")
    head = (b"HTTP/1.1 %d %s\r\nContent-Length: %d\r\nContent-Type: application/json\r\n"
            b"Connection: keep-alive\r\nKeep-Alive: timeout=5, max=100\r\n\r\n")
    return head % (status, reason, len(body)) + body


class Stub:
    """A stand-in for pelmixd on 127.0.0.1:PORT. `answer` is bytes sent for every request
    (keeping the connection open, as pelmixd does), or one of the modes:
      "hang":    reads the request and never answers
      "trickle": sends a 200 header, then a byte of its body every 0.3 s
      "close":   closes the connection as soon as the request has arrived
    It records each request (method, target, body) and how many connections it accepted."""

    def __init__(self, port, answer):
        self.answer = answer
        self.requests = []
        self.connections = 0
        self.lock = threading.Lock()
        self.closing = threading.Event()
        self.sock = socket.socket()
        # The port was pelmixd's a moment ago, and its closed connections wait there
        # (TIME_WAIT); SO_REUSEADDR lets another listener have it.
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", port))
        self.sock.listen(64)
        self.clients = []
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while not self.closing.is_set():
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            with self.lock:
                self.connections += 1
                self.clients.append(conn)
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    def _read_request(self, conn, buffer):
        while b"\r\n\r\n" not in buffer:
            chunk = conn.recv(65536)
            if not chunk:
                return None, b""
            buffer += chunk
        head, buffer = buffer.split(b"\r\n\r\n", 1)
        lines = head.split(b"\r\n")
        method, target = lines[0].split(b" ")[:2]
        length = None
        for line in lines[1:]:
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-length":
                length = int(value.strip())
        if length is None:
            raise AssertionError("a request without Content-Length: %r" % head)
        while len(buffer) < length:
            chunk = conn.recv(65536)
            if not chunk:
                return None, b""
            buffer += chunk
        return (method.decode(), target.decode(), buffer[:length]), buffer[length:]

    def _serve(self, conn):
        buffer = b""
        try:
            while True:
                request, buffer = self._read_request(conn, buffer)
                if request is None:
                    return
                with self.lock:
                    self.requests.append(request)
                if self.answer == "hang":
                    self.closing.wait()
                    return
                if self.answer == "close":
                    return
                if self.answer == "trickle":
                    conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 4096\r\n\r\n")
                    while not self.closing.wait(0.3):
                        conn.sendall(b" ")
                    return
                conn.sendall(self.answer)
        except OSError:
            pass
        finally:
            conn.close()

    def close(self):
        self.closing.set()
        # shutdown() wakes the thread blocked in accept(); close() alone would leave the port
        # listening until it returns.
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()
        with self.lock:
            for c in self.clients:
                try:
                    c.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


# Answers of a daemon gone wrong. None of them may be taken for a verdict, and the last one
# would be a phishing verdict but for its size.
BAD_ANSWERS = {
    "not JSON": http_answer(200, b"<html>502 Bad Gateway</html>"),
    "phishing as a string": http_answer(200, b'{"phishing":"true","weight":1,"target":"X"}'),
    "weight out of range": http_answer(200, b'{"phishing":true,"weight":7,"target":"X"}'),
    "weight missing": http_answer(200, b'{"phishing":true,"target":"X"}'),
    "an array": http_answer(200, b'[true,1,"X"]'),
    "a verdict with status 500": http_answer(500, b'{"phishing":true,"weight":1,"target":"X"}'),
    "a verdict of 1 MB": http_answer(
        200, b'{"phishing":true,"weight":1,"target":"X","pad":"' + b"x" * (1 << 20) + b'"}'),
}

# An answer as pelmixd gives it with reasons (?explain=1): each reason an object naming its
# feature (plain strings are taken too); the reasons are bounded in number (8) and length
# (128), anything else is skipped, control characters are replaced.
REASONS = ["the link text names Examplebank", 5,
           {"position": 157, "feature": "title_names_org", "value": 1, "effect": 0.0483},
           {"position": 1, "effect": 0.1}, "a\u0007b", "r" * 500] + \
    ["reason %d" % i for i in range(10)]
WANT_REASONS = ["the link text names Examplebank", "title_names_org", "a?b", "r" * 128] + \
    ["reason %d" % i for i in range(4)]


def reasons_answer(phishing):
    return http_answer(200, json.dumps({
        "phishing": phishing, "quiet": False, "weight": 0.5, "target": "Examplebank|.50 .40",
        "confidence": 1, "dbstamp": 1, "reasons": REASONS}).encode())
