"""Loopback HTTPS update server for the launcher's tests.

Serves a folder: a folder URL ending in "/" answers its entries as plain text, one a line, folders ending
in "/"; a file URL answers the file; HEAD answers whether a file exists. A file "<name>.stall" beside a
served file makes the answer stop after its first byte for that many seconds. Prints the port it bound,
then serves until killed or until its life time (seconds) ends.
"""
import http.server
import os
import ssl
import sys
import threading
import time
import urllib.parse

root, cert, key, life = sys.argv[1], sys.argv[2], sys.argv[3], float(sys.argv[4])


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def local(self):
        path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
        full = os.path.realpath(os.path.join(root, path.lstrip("/")))
        if full != root and not full.startswith(root + os.sep):
            return None, path
        return full, path

    def do_HEAD(self):
        full, _ = self.local()
        self.send_response(200 if full and os.path.isfile(full) else 404)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_GET(self):
        full, path = self.local()
        if full and path.endswith("/") and os.path.isdir(full):
            names = sorted(os.listdir(full))
            body = "".join(n + ("/" if os.path.isdir(os.path.join(full, n)) else "") + "\n" for n in names)
            self.answer(body.encode("utf-8"), "text/plain; charset=utf-8")
            return
        if full and os.path.isfile(full):
            with open(full, "rb") as f:
                data = f.read()
            stall = 0.0
            if os.path.isfile(full + ".stall"):
                with open(full + ".stall") as f:
                    stall = float(f.read().strip() or "0")
            self.answer(data, "application/octet-stream", stall)
            return
        self.send_response(404)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def answer(self, data, kind, stall=0.0):
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        try:
            if stall > 0 and data:
                self.wfile.write(data[:1])
                self.wfile.flush()
                time.sleep(stall)
                self.wfile.write(data[1:])
            else:
                self.wfile.write(data)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass


root = os.path.realpath(root)
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
threading.Timer(life, server.shutdown).start()
server.serve_forever()
