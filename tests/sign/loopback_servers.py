#!/usr/bin/env python3
"""Loopback HTTP servers for the signing tests: a time-stamp authority, an
OCSP responder, a folder of files (CRLs) and a few misbehaving addresses.

One process, bound to 127.0.0.1 on a port the system picks; the port is the
first line on standard output. It ends when its standard input closes, so a
test that started it through QProcess never leaves it behind.

    python3 loopback_servers.py --openssl /usr/bin/openssl --files DIR \
        [--tsa-config tsa.cnf] [--ocsp-index index --ocsp-ca ca.crt --ocsp-key ca.key]

    POST /tsa             a time-stamp query, answered by `openssl ts -reply`
                          with --tsa-config (run in that file's folder)
    POST /tsa-reject      a TimeStampResp with status rejection (badRequest)
    POST /tsa-other-data  a granted answer, but over other data
    POST /tsa-other-nonce a granted answer over the asked imprint, another nonce
    POST /ocsp            an OCSP request, answered by `openssl ocsp` as the
                          responder of --ocsp-ca over --ocsp-index
    GET  /files/NAME      the file NAME of --files, 404 for anything else
    GET  /status/CODE     an empty answer with that HTTP status
    GET|POST /garbage     200 with bytes that are not DER
    GET|POST /big         200 with 2 MiB of zeros
    GET|POST /redirect/NAME  302 to /files/NAME
    GET|POST /redirect-ftp   302 to an ftp:// address
    GET|POST /redirect-loop  302 to itself
    GET  /slow            answers after 40 s

Standard library only; openssl is always run with an argument list.
"""

import argparse
import http.server
import os
import subprocess
import sys
import tempfile
import threading
import time


def der_length(n):
    if n < 0x80:
        return bytes([n])
    body = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(body)]) + body


def der(tag, content):
    return bytes([tag]) + der_length(len(content)) + content


def der_read(buf, pos):
    """(content start, content end) of the TLV at pos."""
    length = buf[pos + 1]
    pos += 2
    if length & 0x80:
        count = length & 0x7F
        length = int.from_bytes(buf[pos:pos + count], "big")
        pos += count
    return pos, pos + length


def query_imprint(query):
    """The hashedMessage of a TimeStampReq { version, messageImprint { alg, hash }, ... }."""
    start, _ = der_read(query, 0)
    _, version_end = der_read(query, start)
    imprint_start, _ = der_read(query, version_end)
    _, algorithm_end = der_read(query, imprint_start)
    hash_start, hash_end = der_read(query, algorithm_end)
    return query[hash_start:hash_end]


def rejection_response():
    """TimeStampResp { PKIStatusInfo { rejection, text, badRequest } }."""
    status = der(0x02, b"\x02")  # INTEGER 2: rejection
    text = der(0x30, der(0x0C, "test TSA refuses every request".encode()))
    # BIT STRING, bit 2 (badRequest) set: named bits drop trailing zeros.
    fail_info = der(0x03, bytes([5, 0x20]))
    return der(0x30, der(0x30, status + text + fail_info))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    options = None
    openssl_lock = threading.Lock()  # ts -reply and ocsp write serial/index files

    def log_message(self, format, *args):
        pass  # the tests read stdout for the port only; keep stderr quiet

    def answer(self, status, body=b"", content_type="application/octet-stream", headers=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            try:
                self.wfile.write(body)
            except (BrokenPipeError, ConnectionResetError):
                self.close_connection = True  # the client stopped reading: an answer too big for it

    def request_body(self):
        length = int(self.headers.get("Content-Length", "0"))
        return self.rfile.read(length) if length > 0 else b""

    def run_openssl(self, args, cwd, out_file):
        with Handler.openssl_lock:
            done = subprocess.run([self.options.openssl] + args, cwd=cwd, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60)
        if done.returncode != 0 or not os.path.exists(out_file):
            sys.stderr.write("openssl %s: %s\n" % (args[0], done.stderr.decode(errors="replace")))
            return None
        with open(out_file, "rb") as f:
            return f.read()

    def time_stamp(self, query, substitute=None):
        """substitute: None answers the query; "data" answers a query over
        other data, "nonce" one over the same imprint with another nonce."""
        if not self.options.tsa_config:
            return self.answer(404)
        config = os.path.abspath(self.options.tsa_config)
        with tempfile.TemporaryDirectory() as work:
            query_file = os.path.join(work, "query.tsq")
            reply_file = os.path.join(work, "reply.tsr")
            with open(query_file, "wb") as f:
                f.write(query)
            if substitute:
                try:
                    digest = query_imprint(query).hex() if substitute == "nonce" else "00" * 32
                except IndexError:
                    return self.answer(400)
                if self.run_openssl(["ts", "-query", "-digest", digest, "-sha256", "-cert", "-out", query_file],
                                    work, query_file) is None:
                    return self.answer(500)
            reply = self.run_openssl(["ts", "-reply", "-config", config, "-queryfile", query_file,
                                      "-out", reply_file], os.path.dirname(config), reply_file)
        if reply is None:
            return self.answer(500)
        self.answer(200, reply, "application/timestamp-reply")

    def ocsp(self, request):
        o = self.options
        if not (o.ocsp_index and o.ocsp_ca and o.ocsp_key):
            return self.answer(404)
        with tempfile.TemporaryDirectory() as work:
            request_file = os.path.join(work, "request.der")
            response_file = os.path.join(work, "response.der")
            with open(request_file, "wb") as f:
                f.write(request)
            response = self.run_openssl(
                ["ocsp", "-index", os.path.abspath(o.ocsp_index), "-CA", os.path.abspath(o.ocsp_ca),
                 "-rsigner", os.path.abspath(o.ocsp_ca), "-rkey", os.path.abspath(o.ocsp_key),
                 "-reqin", request_file, "-respout", response_file, "-ndays", "1"],
                work, response_file)
        if response is None:
            return self.answer(500)
        self.answer(200, response, "application/ocsp-response")

    def common(self):
        path = self.path.split("?", 1)[0]
        if path == "/garbage":
            return self.answer(200, b"this is not DER at all\n" * 4)
        if path == "/big":
            return self.answer(200, bytes(2 * 1024 * 1024))
        if path.startswith("/redirect/"):
            return self.answer(302, headers=[("Location", "/files/" + path[len("/redirect/"):])])
        if path == "/redirect-ftp":
            return self.answer(302, headers=[("Location", "ftp://127.0.0.1:%d/x" % self.server.server_port)])
        if path == "/redirect-loop":
            return self.answer(302, headers=[("Location", "/redirect-loop")])
        return False

    def do_GET(self):
        path = self.path.split("?", 1)[0]
        if self.common() is not False:
            return
        if path.startswith("/files/"):
            name = path[len("/files/"):]
            full = os.path.join(self.options.files, name)
            if name and "/" not in name and "\\" not in name and not name.startswith(".") and os.path.isfile(full):
                with open(full, "rb") as f:
                    return self.answer(200, f.read())
            return self.answer(404)
        if path.startswith("/status/") and path[len("/status/"):].isdigit():
            return self.answer(int(path[len("/status/"):]))
        if path == "/slow":
            time.sleep(40)
            return self.answer(200, b"late")
        self.answer(404)

    def do_POST(self):
        path = self.path.split("?", 1)[0]
        body = self.request_body()
        if self.common() is not False:
            return
        if path == "/tsa":
            return self.time_stamp(body)
        if path == "/tsa-other-data":
            return self.time_stamp(body, "data")
        if path == "/tsa-other-nonce":
            return self.time_stamp(body, "nonce")
        if path == "/tsa-reject":
            return self.answer(200, rejection_response(), "application/timestamp-reply")
        if path == "/ocsp":
            return self.ocsp(body)
        if path.startswith("/status/") and path[len("/status/"):].isdigit():
            return self.answer(int(path[len("/status/"):]))
        self.answer(404)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--openssl", default="openssl")
    parser.add_argument("--files", default=".")
    parser.add_argument("--tsa-config")
    parser.add_argument("--ocsp-index")
    parser.add_argument("--ocsp-ca")
    parser.add_argument("--ocsp-key")
    Handler.options = parser.parse_args()

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(server.server_port, flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    # Wait for the starter to go away; a request still running is cut off.
    while sys.stdin.buffer.read(4096):
        pass
    os._exit(0)


if __name__ == "__main__":
    main()
