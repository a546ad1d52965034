#!/usr/bin/env python3
"""A local HTTP server for the update tests, from Python's standard library.

Serves the files of the folder given as its argument (GET and HEAD), plus a few paths that
misbehave the way real servers and networks do:
  /cut/<n>     announces n bytes, sends a tenth of them and closes the connection
  /silent      reads the request and then says nothing for 60 s (POST: /silent/)
  /trickle/<n> sends n bytes, one every 50 ms
  /moved/<p>   redirects (302) to /<p>
  /upload      stores the request body in uploads/<count> and answers "Saved <bytes>"
  /submitfiles/  the same for suspect files, answering "status=1" (also /?type=submitfiles)
  <folder>/    the folder's file "index" (and <folder>/.sig its signature)
  <file>.sig   when no such file is there but <file> is: its signature by the key named in the
               second argument (openssl, RSA over SHA-256), the way an update server publishes it
Prints the port it listens on, then serves until it is ended.
"""
import http.server
import os
import socketserver
import subprocess
import sys
import time
import urllib.parse

ROOT = sys.argv[1]
SIGNING_KEY = sys.argv[2] if len(sys.argv) > 2 else None


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def _file(self, head):
        name = urllib.parse.unquote(self.path.split("?")[0]).lstrip("/")
        # A folder address serves the folder's "index" file (and "<folder>/.sig" its signature).
        if name.endswith("/") or name == "":
            name += "index"
        elif name.endswith("/.sig"):
            name = name[: -len(".sig")] + "index.sig"
        path = os.path.normpath(os.path.join(ROOT, name))
        inside = path.startswith(os.path.abspath(ROOT) + os.sep)
        signed = path[: -len(".sig")]
        if inside and SIGNING_KEY and path.endswith(".sig") and not os.path.isfile(path) and os.path.isfile(signed):
            signature = subprocess.run(["openssl", "dgst", "-sha256", "-sign", SIGNING_KEY, signed],
                                       check=True, capture_output=True).stdout
            self.send_response(200)
            self.send_header("Content-Length", str(len(signature)))
            self.end_headers()
            if not head:
                self.wfile.write(signature)
            return
        if not inside or not os.path.isfile(path):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        size = os.path.getsize(path)
        self.send_response(200)
        self.send_header("Content-Length", str(size))
        self.end_headers()
        if head:
            return
        with open(path, "rb") as f:
            while True:
                chunk = f.read(65536)
                if not chunk:
                    break
                self.wfile.write(chunk)

    def do_HEAD(self):
        if self.path.startswith("/trickle/"):
            self.send_response(200)
            self.send_header("Content-Length", self.path.split("/")[2])
            self.end_headers()
            return
        self._file(True)

    def do_GET(self):
        if self.path.startswith("/cut/"):
            n = int(self.path.split("/")[2])
            self.send_response(200)
            self.send_header("Content-Length", str(n))
            self.end_headers()
            self.wfile.write(b"x" * (n // 10))
            self.wfile.flush()
            self.close_connection = True
            return
        if self.path.startswith("/moved/"):
            self.send_response(302)
            self.send_header("Location", self.path[len("/moved"):])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if self.path == "/silent":
            time.sleep(60)
            return
        if self.path.startswith("/trickle/"):
            n = int(self.path.split("/")[2])
            self.send_response(200)
            self.send_header("Content-Length", str(n))
            self.end_headers()
            for _ in range(n):
                self.wfile.write(b"t")
                self.wfile.flush()
                time.sleep(0.05)
            return
        self._file(False)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        # "/upload" takes crash reports ("Saved"), "/submitfiles/" suspect files ("status=1").
        endpoint = self.path.split("?")[0]
        if endpoint == "/" and "type=submitfiles" in self.path:
            endpoint = "/submitfiles/"  # an installation's own server takes them at its root
        if endpoint == "/silent/":
            time.sleep(60)  # longer than a client waits for an answer
            return
        if endpoint not in ("/upload", "/submitfiles/"):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        folder = os.path.join(ROOT, "uploads")
        os.makedirs(folder, exist_ok=True)
        number = len(os.listdir(folder)) + 1
        with open(os.path.join(folder, str(number)), "wb") as f:
            f.write(self.headers.get("Content-Type", "").encode() + b"\n" + body)
        answer = ("Saved %d" % len(body) if endpoint == "/upload" else "status=1").encode()
        self.send_response(200)
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


# On 127.0.0.2, so that a proxy on 127.0.0.1 (which refuses to forward to its own address) can
# reach it.
server = Server(("127.0.0.2", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
