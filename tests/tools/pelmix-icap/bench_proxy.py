#!/usr/bin/env python3
"""Pages per second through Squid with the ICAP service and without it, and of the service
alone asked by c-icap-client; prints one JSON object. Every server runs on loopback, started
and stopped here (harness.py).

  bench_proxy.py [--service SO] [--name NAME] [--path /clean.html] [--requests N]
                 [--concurrency C] [--action block|tag]

The service defaults to $PELMIX_ICAP_SERVICE, else the build tree's srv_pelmix.so; its name to
$PELMIX_ICAP_NAME, else "pelmix". Through Squid, C clients each keep one connection open and
fetch N/C pages in turn; every answer is checked to be the origin's page. The service alone:
C keep-alive ICAP connections asking N times as Squid does, and N/4 runs of c-icap-client,
which asks once per process (OPTIONS, then RESPMOD), C processes at a time."""

import argparse
import http.client
import json
import os
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import harness  # noqa: E402

SOURCE = os.environ.get("PELMIX_SOURCE_DIR", os.path.normpath(os.path.join(HERE, "..", "..", "..")))
C_ICAP_CLIENT = "/usr/bin/c-icap-client"


def run_clients(client, per_client):
    """Runs client(n) for each n of per_client on a thread of its own; the seconds they took."""
    threads = [threading.Thread(target=client, args=(n,)) for n in per_client]
    start = time.monotonic()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return time.monotonic() - start


def through_squid(squid_port, url, expected, requests, concurrency):
    """Fetches `url` `requests` times over `concurrency` keep-alive connections to Squid."""
    per_client = [requests // concurrency + (1 if i < requests % concurrency else 0)
                  for i in range(concurrency)]
    errors = []

    def client(count):
        conn = http.client.HTTPConnection("127.0.0.1", squid_port, timeout=60)
        try:
            for _ in range(count):
                conn.request("GET", url)
                response = conn.getresponse()
                body = response.read()
                if response.status != 200 or body != expected:
                    errors.append("status %d, %d bytes" % (response.status, len(body)))
                if response.will_close:
                    conn.close()
                    conn = http.client.HTTPConnection("127.0.0.1", squid_port, timeout=60)
        except (OSError, http.client.HTTPException) as e:
            errors.append(repr(e))
        finally:
            conn.close()

    return result(requests, run_clients(client, per_client), errors)


def icap_alone(icap_port, name, page_file, url, requests, concurrency):
    """`requests` runs of c-icap-client, `concurrency` at a time."""
    todo = list(range(requests))
    lock = threading.Lock()
    errors = []

    def worker():
        while True:
            with lock:
                if not todo:
                    return
                todo.pop()
            done = subprocess.run(
                [C_ICAP_CLIENT, "-i", "127.0.0.1", "-p", str(icap_port), "-s", name,
                 "-f", page_file, "-resp", url, "-rhx", "Content-Type: text/html; charset=utf-8"],
                stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
            if done.returncode != 0:
                errors.append("c-icap-client exited with %d: %s"
                              % (done.returncode, done.stderr.decode(errors="replace")[-300:]))

    threads = [threading.Thread(target=worker) for _ in range(concurrency)]
    start = time.monotonic()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return result(requests, time.monotonic() - start, errors)


def icap_keepalive(icap_port, name, page, url, requests, concurrency):
    """`requests` RESPMODs over `concurrency` keep-alive ICAP connections (harness.IcapClient,
    with Squid's preview of 1024 bytes): the service without process start-ups or a proxy."""
    head = (b"HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
            b"Content-Length: %d\r\n\r\n" % len(page))
    per_client = [requests // concurrency + (1 if i < requests % concurrency else 0)
                  for i in range(concurrency)]
    errors = []

    def client(count):
        try:
            conn = harness.IcapClient(icap_port, name)
        except OSError as e:
            errors.append(repr(e))
            return
        try:
            for _ in range(count):
                status, _, body = conn.respmod(url, head, page)
                if status not in (200, 204) or (status == 200 and body != page):
                    errors.append("ICAP status %d, %s bytes" % (status, body and len(body)))
                if conn.closing:
                    conn.close()
                    conn = harness.IcapClient(icap_port, name)
        except (OSError, ValueError) as e:
            errors.append(repr(e))
        finally:
            conn.close()

    return result(requests, run_clients(client, per_client), errors)


def result(requests, seconds, errors):
    return {"requests": requests, "seconds": round(seconds, 3),
            "pages_per_second": round(requests / seconds, 1) if seconds > 0 else None,
            "errors": len(errors), "first_error": errors[0] if errors else None}


def main():
    default_service = os.environ.get("PELMIX_ICAP_SERVICE",
                                     os.path.join(SOURCE, "build", "lib", "srv_pelmix.so"))
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--service", default=default_service)
    p.add_argument("--name", default=os.environ.get("PELMIX_ICAP_NAME", "pelmix"))
    p.add_argument("--path", default="/clean.html", help="the origin's page to fetch")
    p.add_argument("--requests", type=int, default=2000)
    p.add_argument("--concurrency", type=int, default=4)
    p.add_argument("--action", default="block", choices=("block", "tag"))
    args = p.parse_args()
    if args.requests < 1 or args.concurrency < 1:
        p.error("--requests and --concurrency must be positive")

    settings = {}
    if args.name == "pelmix":
        settings = {
            "Module": os.environ.get("PELMIX_MODULE",
                                     os.path.join(SOURCE, "build", "lib", "libpelmix.so")),
            "KnowledgeBase": os.environ.get("PELMIX_DEFAULT_KB",
                                            os.path.join(SOURCE, "build", "default.kb")),
            "Action": args.action,
        }
    stack = harness.Stack(SOURCE, args.service, args.name, settings)
    plain = None
    try:
        if args.path not in stack.origin.resources or \
                stack.origin.resources[args.path].mode not in ("length", "chunked", "close"):
            p.error("--path must be one of the origin's ordinary pages")
        stack.start()
        # A second Squid beside the first, with adaptation off.
        plain = harness.Squid(stack.dir, stack.icap.port, args.name, adaptation=False,
                              name="squid-plain")
        plain.start()
        origin = stack.origin
        url = origin.url(harness.CLEAN_HOST, args.path)
        expected = origin.sent_body(args.path)
        # Warm up: the proxy's first ICAP OPTIONS, the service's first judgement.
        through_squid(stack.squid.port, url, expected, args.concurrency, args.concurrency)
        through_squid(plain.port, url, expected, args.concurrency, args.concurrency)

        page_file = os.path.join(stack.dir, "page")
        with open(page_file, "wb") as f:
            f.write(expected)
        report = {
            "service": args.service,
            "name": args.name,
            "page": args.path,
            "page_bytes": len(expected),
            "concurrency": args.concurrency,
            "squid_with_icap": through_squid(stack.squid.port, url, expected,
                                             args.requests, args.concurrency),
            "squid_without_icap": through_squid(plain.port, url, expected,
                                                args.requests, args.concurrency),
            "icap_alone_keepalive": icap_keepalive(stack.icap.port, args.name, expected, url,
                                                   args.requests, args.concurrency),
            "icap_alone_c_icap_client": icap_alone(
                stack.icap.port, args.name, page_file,
                "http://%s%s" % (harness.CLEAN_HOST, args.path),
                max(1, args.requests // 4), args.concurrency),
        }
        report["c_icap_rss_kb"] = stack.icap.rss_kb()
        report["c_icap_crashes"] = stack.icap.crashes()
        print(json.dumps(report, indent=2))
        failed = any(report[k]["errors"] for k in
                     ("squid_with_icap", "squid_without_icap", "icap_alone_keepalive",
                      "icap_alone_c_icap_client"))
        return 1 if failed or report["c_icap_crashes"] else 0
    finally:
        if plain is not None:
            plain.stop()
        stack.stop()


if __name__ == "__main__":
    sys.exit(main())
