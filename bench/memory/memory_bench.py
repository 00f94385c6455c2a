"""Resident memory of torvel-service through bounded bursts of work and the minute after each.

Bursts: 24 uploads of one 65 KB DOCX (what the service reads in its reading process), 300 requests of
random shapes (a short fuzzing run over the API), and 12 utterances transcribed by the built-in
recogniser. Goal: within a minute of each burst the service's RSS is within 2x its idle figure.
"""
import io
import json
import os
import random
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request
import uuid
import zipfile

BIN = os.environ["TORVEL_SERVICE_BIN"]
HERE = os.path.dirname(os.path.abspath(__file__))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def rss_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return float("nan")


def docx_of_size(target_bytes):
    words = "the platform team moved forty services to kubernetes and cut costs by thirty percent".split()
    rng = random.Random(7)
    paragraphs = []
    body = io.BytesIO()
    while True:
        text = " ".join(rng.choice(words) for _ in range(40))
        paragraphs.append(f"<w:p><w:r><w:t>{text}</w:t></w:r></w:p>")
        xml = ('<?xml version="1.0"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/'
               '2006/main"><w:body>' + "".join(paragraphs) + "</w:body></w:document>")
        body = io.BytesIO()
        with zipfile.ZipFile(body, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("[Content_Types].xml", '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/'
                       'package/2006/content-types"/>')
            z.writestr("word/document.xml", xml)
            # Incompressible filler the size of embedded pictures in a real CV.
            z.writestr("word/media/photo.bin", rng.randbytes(target_bytes // 2), compress_type=zipfile.ZIP_STORED)
        if body.tell() >= target_bytes:
            return body.getvalue()


class Service:
    def __init__(self):
        self.data = tempfile.mkdtemp(prefix="torvel-memory-")
        self.port = free_port()
        env = dict(os.environ, TORVEL_PWHASH="fast")
        subprocess.run([BIN, "user", "add", "bench@example.org", "--data", self.data], input=b"bench-password-1\n",
                       env=env, check=True, capture_output=True)
        self.proc = subprocess.Popen([BIN, "serve", "--port", str(self.port), "--data", self.data], env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(400):
            try:
                self.call("GET", "/api/v1/health")
                break
            except OSError:
                time.sleep(0.05)
        login = self.call("POST", "/api/v1/auth/login", {"email": "bench@example.org", "password": "bench-password-1"})
        self.token = login["tokens"]["access_token"]

    def call(self, method, path, body=None, raw=None, content_type="application/json"):
        data = raw if raw is not None else (json.dumps(body).encode() if body is not None else None)
        req = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data, method=method)
        if data is not None:
            req.add_header("Content-Type", content_type)
        if getattr(self, "token", None):
            req.add_header("Authorization", f"Bearer {self.token}")
        try:
            with urllib.request.urlopen(req, timeout=120) as r:
                text = r.read()
        except urllib.error.HTTPError as e:
            text = e.read()
        try:
            return json.loads(text or b"{}")
        except ValueError:
            return {}

    def upload(self, name, content, path="/api/v1/torvel/console/documents", field="file", extra=None):
        boundary = uuid.uuid4().hex
        parts = []
        for key, value in (extra or {}).items():
            parts.append(f'--{boundary}\r\nContent-Disposition: form-data; name="{key}"\r\n\r\n'.encode() + value + b"\r\n")
        parts.append(f'--{boundary}\r\nContent-Disposition: form-data; name="{field}"; filename="{name}"\r\n'
                     f"Content-Type: application/octet-stream\r\n\r\n".encode() + content + b"\r\n")
        body = b"".join(parts) + f"--{boundary}--\r\n".encode()
        return self.call("POST", path, raw=body, content_type=f"multipart/form-data; boundary={boundary}")

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=30)
        shutil.rmtree(self.data, ignore_errors=True)


def watch(service, label, idle, burst):
    """Runs the burst while sampling, then samples for a minute; prints one line."""
    peak = rss_mb(service.proc.pid)
    start = time.time()
    burst()
    took = time.time() - start
    peak = max(peak, rss_mb(service.proc.pid))
    after = {}
    t0 = time.time()
    for mark in (10, 30, 60):
        while time.time() - t0 < mark:
            time.sleep(1)
            peak = max(peak, rss_mb(service.proc.pid))
        after[mark] = rss_mb(service.proc.pid)
    ok = after[60] <= 2 * idle
    print(f"{label:<34} {took:6.1f} s  peak {peak:7.1f} MB  +10 s {after[10]:7.1f}  +30 s {after[30]:7.1f}  "
          f"+60 s {after[60]:7.1f} MB  ({after[60] / idle:4.2f}x idle) {'ok' if ok else 'OVER 2x'}")
    return ok


def main():
    service = Service()
    try:
        time.sleep(3)
        idle = rss_mb(service.proc.pid)
        print(f"idle after start and a sign-in: {idle:.1f} MB")
        docx = docx_of_size(65 * 1024)
        docs = service.call("GET", "/api/v1/torvel/console/documents")

        def uploads():
            for i in range(24):
                made = service.upload(f"cv-{i}.docx", docx)
                doc_id = made.get("id") or made.get("document", {}).get("id")
                if doc_id:
                    service.call("DELETE", f"/api/v1/torvel/console/documents/{doc_id}")

        def fuzz():
            rng = random.Random(11)
            paths = ["/api/v1/auth/login", "/api/v1/torvel/console/sessions", "/api/v1/torvel/console/documents",
                     "/api/v1/torvel/me", "/torvel/connect", "/api/v1/torvel/bug-report"]
            for _ in range(300):
                body = rng.randbytes(rng.randint(0, 200_000))
                if rng.random() < 0.3:
                    service.upload("x.pdf", b"%PDF-1.4\n" + body)
                else:
                    service.call(rng.choice(["POST", "PATCH", "GET"]), rng.choice(paths), raw=body)

        clip = subprocess.run(["espeak-ng", "-v", "en-us", "--stdout",
                               "Tell me about a time you cut costs on a large migration"],
                              capture_output=True, check=True).stdout
        session = service.call("POST", "/api/v1/torvel/console/sessions",
                               {"title": "Memory", "mode": "non-coding", "language": "en"})
        sid = session.get("session", {}).get("id")

        def transcribe():
            for _ in range(12):
                service.upload("utterance.wav", clip, path=f"/api/v1/torvel/console/sessions/{sid}/transcribe",
                               field="audio")

        results = [watch(service, "24 uploads of a 65 KB DOCX", idle, uploads),
                   watch(service, "300 fuzzed requests", idle, fuzz),
                   watch(service, "12 utterances transcribed", idle, transcribe)]
        print("all bursts within 2x idle after a minute" if all(results) else "some bursts held memory")
        return 0 if all(results) else 1
    finally:
        service.stop()


if __name__ == "__main__":
    sys.exit(main())
