#!/usr/bin/env python3
"""End to end, from the interviewer's voice to an answer the candidate can say.

For each candidate of the interview sets (SETS/<field>/{cv.txt,job.txt,questions.json}) this signs up on
a real torvel-service, uploads the CV through the website's CV form (as TXT, DOCX and PDF), creates a
session with the job description, and walks the interview in order: every line is spoken by a
synthetic voice, sent to the transcription route, and what comes back is posted as the interviewer's
transcript line with answer "auto", as the desktop program does. Each line is then judged:

  WER       word errors of the transcript against what was said;
  judged    a question judged a question, or anything else left alone;
  usable    (questions only) judged a question, and the answer contains one of the line's expected
            facts and one of its topic words, none of its forbidden strings, is speakable (first
            person, no headings, lists or contact data) and repeats no earlier answer word for word.

Renderings: every Debian voice (espeak-ng variants, flite's and festival's voices) at three speaking
rates, clean, with pink noise at 20 and 10 dB SNR, and over an 8 kHz telephone line. The quick matrix
(default) speaks each line in as many renderings as there are runs per field (one run per CV form),
chosen so that every voice, rate and condition recurs across the lines; --full speaks every line in
every rendering. --typed posts the written lines instead (no speech), for comparison.

Figures are printed for the held-back lines and the rest separately, per field and overall, and per
condition.
"""
import argparse
import http.client
import itertools
import json
import os
import pathlib
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import uuid

ROOT = pathlib.Path(__file__).resolve().parents[2]
MAKE_VOICES = ROOT / "bench" / "hearing" / "speech" / "make_voices.sh"

VOICES = ["flite-slt", "flite-rms", "flite-awb", "festival-slt-hts", "espeak-en-us", "espeak-en-us+m3",
          "espeak-en-us+f3", "espeak-en-gb+m2", "flite-kal16", "festival-kal", "festival-ked"]
SPEEDS = ["0.85", "1", "1.2"]
CONDITIONS = ["clean", "noise20", "noise10", "tel"]
CV_FORMS = ["txt", "docx", "pdf"]
PASSWORD = "e2e-bench-password"


# ---- the judge ---------------------------------------------------------------------------------

SMALL = ["zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten", "eleven", "twelve",
         "thirteen", "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"]
TENS = ["", "", "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"]


def number_words(n):
    """A whole number as it is said (years in pairs), for word error counting."""
    if n < 20:
        return SMALL[n]
    if n < 100:
        return TENS[n // 10] + ("" if n % 10 == 0 else " " + SMALL[n % 10])
    if 1100 <= n < 2100 and n // 100 != 20 and n % 100:
        return number_words(n // 100) + " " + number_words(n % 100)
    if 2010 <= n < 2100:
        return "twenty " + number_words(n % 100)
    if n < 1000:
        rest = n % 100
        return SMALL[n // 100] + " hundred" + ("" if rest == 0 else " " + number_words(rest))
    if n < 1000000:
        rest = n % 1000
        return number_words(n // 1000) + " thousand" + ("" if rest == 0 else " " + number_words(rest))
    return " ".join(SMALL[int(d)] for d in str(n))


def spoken_words(text):
    """Lower-case words as a recogniser writes them: numbers spelled out, punctuation dropped."""
    text = text.lower().replace("%", " percent").replace("&", " and ")
    text = re.sub(r"(\d+)\.(\d+)", lambda m: m.group(1) + " point " + " ".join(m.group(2)), text)
    text = re.sub(r"\d+", lambda m: " " + number_words(int(m.group())) + " ", text)
    text = re.sub(r"[^a-z' ]+", " ", text)
    return [w.strip("'") for w in text.split() if w.strip("'")]


def edit_distance(a, b):
    row = list(range(len(b) + 1))
    for i in range(1, len(a) + 1):
        diag, row[0] = row[0], i
        for j in range(1, len(b) + 1):
            up = row[j]
            row[j] = min(row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] != b[j - 1]))
            diag = up
    return row[len(b)]


EMAIL = re.compile(r"[A-Za-z0-9._%+-]+@[A-Za-z0-9-]+\.[A-Za-z.]+")
LINK = re.compile(r"(https?://|www\.|linkedin\.com|github\.com)", re.I)
PHONE = re.compile(r"\+?\(?\d[\d \-/().]{7,}\d")
FIRST_PERSON = re.compile(r"\b(i|i'm|i've|i'd|i'll|my|me|we|our)\b", re.I)


def speakable(answer):
    """First-person sentences, without headings, lists or contact data."""
    if EMAIL.search(answer) or LINK.search(answer):
        return False
    for m in PHONE.finditer(answer):
        digits = re.sub(r"\D", "", m.group())
        if len(digits) >= 9 and " - " not in m.group() and "–" not in m.group():
            return False
    for line in answer.splitlines():
        s = line.strip()
        if s.startswith(("-", "•", "*", "#")) or (s.endswith(":") and len(s.split()) <= 6):
            return False
    return bool(FIRST_PERSON.search(answer))


def judge_answer(answer, line, earlier):
    """The faults that make an answer unusable for the line (empty: usable)."""
    faults = []
    low = answer.lower()
    if line["expect_facts"] and not any(f.lower() in low for f in line["expect_facts"]):
        faults.append("no expected fact")
    if line["topic_words"] and not any(w.lower() in low for w in line["topic_words"]):
        faults.append("off topic")
    if any(f.lower() in low for f in line["forbidden"]):
        faults.append("forbidden content")
    if not speakable(answer):
        faults.append("not speakable")
    if any(answer.strip() == e.strip() for e in earlier):
        faults.append("repeats an earlier answer")
    return faults


# ---- the service -------------------------------------------------------------------------------

class Service:
    """A real torvel-service on a free port with its own data directory (SQLite), ended at exit."""

    def __init__(self, binary, work):
        self.data = pathlib.Path(tempfile.mkdtemp(prefix="data-", dir=work))
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            self.port = s.getsockname()[1]
        self.log = open(self.data / "service.log", "w")
        env = dict(os.environ, OMP_THREAD_LIMIT="1")
        self.proc = subprocess.Popen([binary, "serve", "--port", str(self.port), "--data", str(self.data)],
                                     stdout=self.log, stderr=self.log, env=env)
        for _ in range(600):
            try:
                self.request("GET", "/torvel")
                return
            except OSError:
                if self.proc.poll() is not None:
                    raise SystemExit(f"torvel-service ended at start; see {self.data / 'service.log'}")
                time.sleep(0.1)
        raise SystemExit("torvel-service did not start listening within a minute")

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
        self.log.close()
        shutil.rmtree(self.data, ignore_errors=True)

    def request(self, method, path, body=None, headers=None):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=600)
        conn.request(method, path, body=body, headers=headers or {})
        res = conn.getresponse()
        data = res.read()
        cookies = [v for k, v in res.getheaders() if k.lower() == "set-cookie"]
        conn.close()
        return res.status, data, cookies


def multipart(fields):
    """A multipart/form-data body of (name, filename or None, bytes) parts."""
    boundary = uuid.uuid4().hex
    out = bytearray()
    for name, filename, data in fields:
        out += f"--{boundary}\r\n".encode()
        disposition = f'form-data; name="{name}"' + (f'; filename="{filename}"' if filename else "")
        out += f"Content-Disposition: {disposition}\r\n".encode()
        if filename:
            out += b"Content-Type: application/octet-stream\r\n"
        out += b"\r\n" + data + b"\r\n"
    out += f"--{boundary}--\r\n".encode()
    return bytes(out), f"multipart/form-data; boundary={boundary}"


class Account:
    """One candidate's account: signed up and signed in on the website (for the CV form) and the API."""

    def __init__(self, service, email):
        self.service, self.cookies = service, {}
        self._site("GET", "/torvel/connect")
        form = f"csrf={self.cookies['tv_csrf']}&email={email}&password={PASSWORD}&action=signup"
        status, _, _ = self._site("POST", "/torvel/connect", form.encode(),
                                  {"Content-Type": "application/x-www-form-urlencoded"})
        if status >= 400:
            raise SystemExit(f"signing up {email} on the website failed ({status})")
        status, body = self.api("POST", "/api/v1/auth/login", {"email": email, "password": PASSWORD}, auth=False)
        if status != 200:
            raise SystemExit(f"signing in {email} failed ({status}): {body}")
        self.token, self.refresh = body["tokens"]["access_token"], body["tokens"]["refresh_token"]

    def _site(self, method, path, body=None, headers=None):
        headers = dict(headers or {})
        if self.cookies:
            headers["Cookie"] = "; ".join(f"{k}={v}" for k, v in self.cookies.items())
        status, data, cookies = self.service.request(method, path, body, headers)
        for c in cookies:
            name, _, value = c.split(";")[0].partition("=")
            self.cookies[name.strip()] = value.strip()
        return status, data, cookies

    def api(self, method, path, body=None, auth=True, form=None):
        status, out = self._api(method, path, body, auth, form)
        if status == 401 and auth:  # the access token ran out during a long run: renew it once, as the page does
            _, renewed = self._api("POST", "/api/v1/auth/refresh", {"refresh_token": self.refresh}, False, None)
            self.token, self.refresh = renewed.get("access_token", ""), renewed.get("refresh_token", "")
            status, out = self._api(method, path, body, auth, form)
        return status, out

    def _api(self, method, path, body, auth, form):
        headers = {"Authorization": f"Bearer {self.token}"} if auth else {}
        if form is not None:
            data, headers["Content-Type"] = multipart(form)
        elif body is not None:
            data, headers["Content-Type"] = json.dumps(body).encode(), "application/json"
        else:
            data = None
        status, raw, _ = self.service.request(method, path, data, headers)
        try:
            return status, json.loads(raw) if raw else {}
        except ValueError:
            return status, {"raw": raw.decode(errors="replace")}

    def upload_cv(self, path, title):
        """The CV through the website's CV form, as a user adds one; gives its id."""
        self._site("GET", "/torvel/cvs")
        body, kind = multipart([("csrf", None, self.cookies["tv_csrf"].encode()), ("title", None, title.encode()),
                                ("primary", None, b"1"), ("file", path.name, path.read_bytes())])
        status, data, _ = self._site("POST", "/torvel/cvs", body, {"Content-Type": kind})
        if status != 303:
            raise SystemExit(f"uploading {path.name} failed ({status}): {data[:300]!r}")
        _, listing = self.api("GET", "/api/v1/cvs?page_size=100")
        for cv in listing["items"]:
            if cv["title"] == title:
                return cv["id"]
        raise SystemExit(f"the uploaded CV {title} is not listed")


# ---- the material ------------------------------------------------------------------------------

def cv_forms(sets, work):
    """The CVs as TXT (as written), and as DOCX and PDF made by bench/answers/make_cv_forms.py."""
    maker = sets.parent / "answers" / "make_cv_forms.py"
    if not maker.exists():
        raise SystemExit(f"{maker} is missing: it makes the CVs' DOCX and PDF forms")
    out = work / "cv-forms"
    if not all((out / f"{f.name}.pdf").exists() for f in fields_of(sets)):
        subprocess.run([sys.executable, str(maker), str(out)], check=True)
    return out


def fields_of(sets):
    found = sorted(p for p in sets.iterdir() if (p / "questions.json").exists())
    if not found:
        raise SystemExit(f"{sets} holds no interview sets (<field>/questions.json)")
    return found


def rendering_name(voice, speed, condition):
    name = voice if speed == "1" else f"{voice}@{speed}"
    return name if condition == "clean" else f"{condition}-{name}"


def clips_for(lines, renderings, work, field):
    """Speaks each (line, rendering) pair once into WORK/clips; gives {(line index, rendering): wav}."""
    by_rendering = {}
    for index, rendering in renderings:
        by_rendering.setdefault(rendering, []).append(index)
    out = {}
    for rendering, indexes in sorted(by_rendering.items()):
        # One list per rendering and field; the file of a line is named by its id, so a different
        # matrix reuses what was spoken before.
        folder = work / "clips" / field / rendering
        folder.mkdir(parents=True, exist_ok=True)
        # Noisy clips kept from before the noise was made as long as the speech hold only its first
        # third (see make_voices.sh): they are spoken again.
        stamp = folder / ".full-length"
        if rendering.startswith("noise") and not stamp.exists():
            for old in folder.glob("*.wav"):
                old.unlink()
            stamp.touch()
        missing = [i for i in indexes if not (folder / f"{lines[i]['id']}.wav").exists()]
        if missing:
            scratch = pathlib.Path(tempfile.mkdtemp(dir=work))
            listing = scratch / "lines.txt"
            listing.write_text("".join(lines[i]["text"].replace("\n", " ") + "\n" for i in missing))
            subprocess.run(["bash", str(MAKE_VOICES), str(listing), str(scratch), rendering], check=True)
            for n, i in enumerate(missing, 1):
                shutil.move(str(scratch / rendering / f"{n:02d}.wav"), folder / f"{lines[i]['id']}.wav")
            shutil.rmtree(scratch, ignore_errors=True)
        for i in indexes:
            out[(i, rendering)] = folder / f"{lines[i]['id']}.wav"
    return out


def matrix():
    return [rendering_name(v, s, c) for c in CONDITIONS for v in VOICES for s in SPEEDS]


def runs_of(field_index, lines, full, runs_per_field):
    """The runs (sessions) of one field: (CV form, [rendering of each line])."""
    combos = matrix()
    if full:
        return [(CV_FORMS[r % len(CV_FORMS)], [combo] * len(lines)) for r, combo in enumerate(combos)]
    runs = []
    for r in range(runs_per_field):
        # A stride prime to the matrix's size walks every combination; runs and fields start apart.
        start = (field_index * 37 + r * 53) % len(combos)
        runs.append((CV_FORMS[r % len(CV_FORMS)], [combos[(start + i * 29) % len(combos)] for i in range(len(lines))]))
    return runs


# ---- the tally ---------------------------------------------------------------------------------

class Tally:
    def __init__(self):
        self.errors = self.words = 0
        self.questions = self.judged = self.usable = 0
        self.others = self.left_alone = 0

    def add(self, other):
        for k, v in vars(other).items():
            setattr(self, k, getattr(self, k) + v)

    def cells(self, typed):
        wer = "-" if typed or not self.words else f"{100 * self.errors / self.words:5.1f} %"
        lines = self.questions + self.others
        judged = f"{self.judged + self.left_alone}/{lines} {100 * (self.judged + self.left_alone) / max(lines, 1):5.1f} %"
        usable = f"{self.usable}/{self.questions} {100 * self.usable / max(self.questions, 1):5.1f} %"
        return f"{wer:>8} {judged:>15} {usable:>15}"


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--service", required=True, help="the torvel-service executable")
    ap.add_argument("--work", default="/tmp/torvel-e2e", help="spoken clips and CV forms are kept here")
    ap.add_argument("--sets", default=str(ROOT / "bench" / "interviews"), help="the interview sets")
    ap.add_argument("--full", action="store_true", help="every line in every rendering")
    ap.add_argument("--runs", type=int, default=3, help="quick matrix: sessions per field (default 3)")
    ap.add_argument("--typed", action="store_true", help="post the written lines, no speech")
    ap.add_argument("--fields", default="", help="comma-separated fields to run (default all)")
    ap.add_argument("--prepare", action="store_true", help="only speak the clips and make the CV forms")
    ap.add_argument("-v", "--verbose", action="count", default=0,
                    help="print every line of the tuning part that is not right (-vv: the held-back lines too)")
    ap.add_argument("--record", default="", help="write every line's outcome here (JSON lines) for breakdown.py")
    args = ap.parse_args()

    work = pathlib.Path(args.work)
    work.mkdir(parents=True, exist_ok=True)
    sets = pathlib.Path(args.sets).resolve()
    # A field's renderings follow from its place among all the fields, so a run of some fields speaks
    # them as a run of all does.
    every_field = fields_of(sets)
    fields = [f for f in every_field if not args.fields or f.name in args.fields.split(",")]
    forms = cv_forms(sets, work)
    if args.prepare:
        for folder in fields:
            fi = every_field.index(folder)
            lines = json.loads((folder / "questions.json").read_text())
            runs = runs_of(fi, lines, args.full, args.runs)
            clips_for(lines, sorted({(i, r) for _, rs in runs for i, r in enumerate(rs)}), work, folder.name)
        return
    service = Service(args.service, work)
    record = open(args.record, "w") if args.record else None
    # totals[(field, heldout)], by_condition[(condition, heldout)]
    totals, by_condition = {}, {}
    started = time.time()
    try:
        for folder in fields:
            fi, field = every_field.index(folder), folder.name
            lines = json.loads((folder / "questions.json").read_text())
            account = Account(service, f"{field}-{uuid.uuid4().hex[:8]}@e2e.example")
            cv_ids = {form: account.upload_cv(forms / f"{field}.{form}" if form != "txt" else folder / "cv.txt",
                                              f"{field} CV ({form})") for form in CV_FORMS}
            runs = ([(form, [None] * len(lines)) for form in CV_FORMS] if args.typed
                    else runs_of(fi, lines, args.full, args.runs))
            wanted = {(i, r) for _, rs in runs for i, r in enumerate(rs) if r}
            clips = clips_for(lines, sorted(wanted), work, field) if wanted else {}
            job = (folder / "job.txt").read_text()
            for form, renderings in runs:
                status, made = account.api("POST", "/api/v1/torvel/console/sessions", {
                    "title": f"{field} interview", "mode": "non-coding", "language": "en", "client": "desktop",
                    "job_description": job, "cv_id": cv_ids[form], "auto_answer": True})
                if status != 201:
                    raise SystemExit(f"creating a session failed ({status}): {made}")
                session = made["session"]["id"]
                base = f"/api/v1/torvel/console/sessions/{session}"
                earlier = []
                for i, (line, rendering) in enumerate(zip(lines, renderings)):
                    t = Tally()
                    if rendering is None:
                        heard = line["text"]
                    else:
                        status, out = account.api("POST", base + "/transcribe", form=[
                            ("audio", "speech.wav", clips[(i, rendering)].read_bytes()),
                            ("sessionId", None, session.encode())])
                        if status != 200:
                            raise SystemExit(f"transcription failed ({status}): {out}")
                        segments = out.get("segments")
                        heard = " ".join(s["text"] for s in segments) if isinstance(segments, list) else out.get("text", "")
                        said = spoken_words(line["text"])
                        t.errors, t.words = edit_distance(said, spoken_words(heard)), len(said)
                    judged, answer = False, None
                    if heard.strip():
                        status, out = account.api("POST", base + "/transcript",
                                                  {"text": heard.strip(), "speaker": "interviewer", "answer": "auto"})
                        if status != 201:
                            raise SystemExit(f"posting a transcript line failed ({status}): {out}")
                        judged = bool(out["transcript"]["is_question"])
                        answer = (out.get("answer") or {}).get("answer")
                    faults = []
                    if line["is_question"]:
                        t.questions, t.judged = 1, int(judged)
                        if not judged:
                            faults = ["not judged a question"]
                        elif not answer:
                            faults = ["no answer"]
                        else:
                            faults = judge_answer(answer, line, earlier)
                        t.usable = int(not faults)
                    else:
                        t.others, t.left_alone = 1, int(not judged)
                        if judged:
                            faults = ["small talk judged a question"]
                    if answer:
                        earlier.append(answer)
                    key = line.get("heldout", False)
                    totals.setdefault((field, key), Tally()).add(t)
                    condition = "typed" if rendering is None else next(
                        (c for c in CONDITIONS if rendering.startswith(c + "-")), "clean")
                    by_condition.setdefault((condition, key), Tally()).add(t)
                    if record:
                        record.write(json.dumps({
                            "field": field, "id": line["id"], "kind": line.get("kind", ""), "form": form,
                            "rendering": rendering or "typed", "condition": condition, "heldout": key,
                            "is_question": line["is_question"], "said": line["text"], "heard": heard,
                            "errors": t.errors, "words": t.words, "judged": judged, "answer": answer,
                            "faults": faults}) + "\n")
                    # Held-back misses are listed only on request (-vv): tuning looks at the rest.
                    if faults and (args.verbose >= 2 or (args.verbose and not key)):
                        print(f"  [{line['id']} {form} {rendering or 'typed'}] {line['text']}\n"
                              f"     heard: {heard}\n     {', '.join(faults)}" + (f"\n     answer: {answer}" if answer else ""))
            print(f"  {field}: {len(runs)} sessions of {len(lines)} lines ({time.time() - started:.0f} s so far)",
                  file=sys.stderr, flush=True)
    finally:
        service.stop()
        if record:
            record.close()

    typed = args.typed
    mode = "typed lines" if typed else ("full matrix" if args.full else f"quick matrix, {args.runs} sessions a field")
    print(f"\nEnd to end through torvel-service's routes ({mode}; CV as TXT, DOCX and PDF):")
    print(f"{'':10} | {'held-back lines':^40} | {'the rest':^40}")
    print(f"{'field':10} | {'WER':>8} {'judged right':>15} {'usable answer':>15} | {'WER':>8} {'judged right':>15} {'usable answer':>15}")
    overall = {False: Tally(), True: Tally()}
    for folder in fields:
        row = []
        for key in (True, False):
            t = totals.get((folder.name, key), Tally())
            overall[key].add(t)
            row.append(t.cells(typed))
        print(f"{folder.name:10} | {row[0]} | {row[1]}")
    print(f"{'overall':10} | {overall[True].cells(typed)} | {overall[False].cells(typed)}")
    if not typed:
        print(f"\n{'condition':10} |")
        for condition in CONDITIONS:
            cells = [by_condition.get((condition, key), Tally()).cells(False) for key in (True, False)]
            print(f"{condition:10} | {cells[0]} | {cells[1]}")
    print(f"\n({time.time() - started:.0f} s)")


if __name__ == "__main__":
    main()
