#!/usr/bin/env python3
"""Loopback HTTP and HTTPS server of the tests (never reachable from outside: every socket is on 127.0.0.1).

    http_server.py --dir DIR [--lifetime SECONDS]

Makes DIR/certs (a test CA, a second CA, a server key and three server certificates, with the openssl command),
serves DIR/www, logs every request to DIR/requests.log and, once all sockets listen, writes DIR/ready (one line
"name port" per server). A Wine test cannot wait for a host process it starts, so the server ends by itself on a
request for /quit on any of its ports, or after its lifetime.

Servers:
  http              plain HTTP
  https             HTTPS, certificate for DNS name "localhost" from the test CA (DIR/certs/ca.pem)
  https_other_ca    HTTPS, certificate for "localhost" from another CA
  https_wrong_name  HTTPS, certificate for "otherhost.test" from the test CA
  proxy             a forward proxy: answers absolute-URI requests itself with "proxied <url>"

Paths (every server but the proxy):
  /quit                      ends the server
  /status/<code>             that status with the body "status <code>"
  /redirect?to=<url>         302 to the (percent-encoded) url
  /stall?sent=<n>            200 with Content-Length 100000, sends n bytes (10 by default), then nothing until the
                             end
  /slow?ms=<n>               waits n ms, then 200 with the body "slow"
  /drip?n=<n>                200 with Content-Length n (100 by default), one byte a second
  /zero                      200 with the body "abc\\0def"
  /nolength                  200 with 1000 bytes and no Content-Length (the end of the connection ends the body)
  /g/collect                 204
  anything else              the file under DIR/www, or 404; a file "<name>.status" beside it holds another
                             status to answer with; while a file "<name>.hold" lies beside it, the answer waits (a
                             test holds a request open for as long as it needs, and lets it go by deleting that file)

Log: one line per request, fields split by tabs: server, method, path, start time, end time (seconds, the end taken
just before the answer is sent, so a request that starts after another's end did not overlap it), then each header
as "name: value" (name in lower case).
"""
import argparse
import http.server
import os
import shutil
import socketserver
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse

QUIT = threading.Event()
LOG_LOCK = threading.Lock()


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


# RSA keys: with ECDSA keys a server now and then had every request refused (60) by the TLS of Wine's processes;
# with RSA keys that has not been seen.
KEY = ("-newkey", "rsa:2048")


def make_certs(folder):
    os.makedirs(folder, exist_ok=True)
    for ca in ("ca", "other_ca"):
        openssl("req", "-x509", *KEY, "-nodes", "-keyout", ca + ".key", "-out", ca + ".pem",
                "-days", "3", "-subj", "/CN=Tessarine test " + ca,
                "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=folder)
    openssl("req", *KEY, "-nodes", "-keyout", "server.key", "-out", "server.csr",
            "-subj", "/CN=localhost", cwd=folder)
    for name, ca, host in (("localhost", "ca", "localhost"), ("other_ca", "other_ca", "localhost"),
                           ("wrong_name", "ca", "otherhost.test")):
        ext = name + ".ext"
        with open(os.path.join(folder, ext), "w") as f:
            f.write("subjectAltName=DNS:%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n"
                    "keyUsage=critical,digitalSignature,keyEncipherment\n" % host)
        openssl("x509", "-req", "-in", "server.csr", "-CA", ca + ".pem", "-CAkey", ca + ".key",
                "-set_serial", str(int(time.time() * 1000) + len(name)), "-days", "2", "-extfile", ext,
                "-out", name + ".pem", cwd=folder)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = False

    def __init__(self, name, handler, context=None):
        super().__init__(("127.0.0.1", 0), handler)
        self.name = name
        if context is not None:
            self.socket = context.wrap_socket(self.socket, server_side=True)

    def handle_error(self, request, client_address):
        pass  # a client that gives up early (a refused certificate, an aborted download) is what tests do


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    www = "."
    log_path = "requests.log"

    def log_message(self, *args):
        pass

    def record(self, start, end):
        headers = "\t".join("%s: %s" % (k.lower(), v.replace("\t", " ")) for k, v in self.headers.items())
        line = "%s\t%s\t%s\t%.6f\t%.6f\t%s\n" % (self.server.name, self.command, self.path, start, end, headers)
        with LOG_LOCK, open(self.log_path, "a") as f:
            f.write(line)
            f.flush()

    def answer(self, status, body=b"", headers=()):
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        if status != 204:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if body and self.command != "HEAD":
            self.wfile.write(body)

    def do_GET(self):
        start = time.time()
        if self.server.name == "proxy":
            self.record(start, time.time())
            return self.answer(200, ("proxied " + self.path).encode())
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        path = url.path
        if path == "/quit":
            self.record(start, time.time())
            self.answer(200, b"bye")
            QUIT.set()
            return
        if path.startswith("/status/"):
            code = int(path[len("/status/"):] or 500)
            self.record(start, time.time())
            return self.answer(code, b"status %d" % code)
        if path == "/redirect":
            self.record(start, time.time())
            return self.answer(302, b"", [("Location", query.get("to", ["/"])[0])])
        if path == "/stall":
            self.record(start, 0.0)
            self.send_response(200)
            self.send_header("Content-Length", "100000")
            self.end_headers()
            sent = min(int(query.get("sent", ["10"])[0]), 100000)
            self.wfile.write((b"0123456789" * 10000)[:sent])
            self.wfile.flush()
            QUIT.wait()
            return
        if path == "/drip":
            self.record(start, 0.0)
            n = max(1, min(int(query.get("n", ["100"])[0]), 100000))
            self.send_response(200)
            self.send_header("Content-Length", str(n))
            self.end_headers()
            self.wfile.flush()
            for _ in range(n):
                if QUIT.is_set():
                    return
                try:
                    self.wfile.write(b"x")
                    self.wfile.flush()
                except OSError:
                    return  # the client gave up
                time.sleep(1.0)
            return
        if path == "/slow":
            time.sleep(int(query.get("ms", ["300"])[0]) / 1000.0)
            self.record(start, time.time())
            return self.answer(200, b"slow")
        if path == "/nolength":
            self.record(start, time.time())
            self.send_response(200)
            self.end_headers()
            self.wfile.write(b"0123456789" * 100)
            return
        if path == "/zero":
            self.record(start, time.time())
            return self.answer(200, b"abc\0def")
        if path == "/g/collect":
            self.record(start, time.time())
            return self.answer(204)
        file = os.path.normpath(os.path.join(self.www, path.lstrip("/")))
        if not file.startswith(os.path.normpath(self.www) + os.sep) or not os.path.isfile(file):
            self.record(start, time.time())
            return self.answer(404, b"not found")
        with open(file, "rb") as f:
            body = f.read()
        status = 200
        if os.path.isfile(file + ".status"):
            with open(file + ".status") as f:
                status = int(f.read().strip())
        while os.path.isfile(file + ".hold") and not QUIT.wait(0.02):
            pass
        self.record(start, time.time())
        self.answer(status, body, [("Content-Type", "application/octet-stream")])

    do_HEAD = do_GET


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--lifetime", type=float, default=300)
    args = parser.parse_args()
    folder = os.path.abspath(args.dir)
    certs = os.path.join(folder, "certs")
    os.makedirs(os.path.join(folder, "www"), exist_ok=True)
    make_certs(certs)
    Handler.www = os.path.join(folder, "www")
    Handler.log_path = os.path.join(folder, "requests.log")

    def tls(cert):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(certs, cert + ".pem"), os.path.join(certs, "server.key"))
        return context

    servers = [Server("http", Handler), Server("https", Handler, tls("localhost")),
               Server("https_other_ca", Handler, tls("other_ca")),
               Server("https_wrong_name", Handler, tls("wrong_name")), Server("proxy", Handler)]
    for s in servers:
        threading.Thread(target=s.serve_forever, daemon=True).start()
    shutil.copyfile(os.path.join(certs, "ca.pem"), os.path.join(folder, "ca.pem"))
    ready = os.path.join(folder, "ready")
    with open(ready + ".tmp", "w") as f:
        for s in servers:
            f.write("%s %d\n" % (s.name, s.server_address[1]))
    os.replace(ready + ".tmp", ready)
    QUIT.wait(args.lifetime)
    QUIT.set()
    time.sleep(0.2)  # lets the /quit answer go out
    os._exit(0)


if __name__ == "__main__":
    sys.exit(main())
