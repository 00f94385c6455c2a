// The floor program's pages: the dashboard, the live session and the answers window as plain HTML,
// written from the same session the service gives torvel's page. The live page and the answers window
// follow the session's event stream with a few lines of script (a line is appended, an answer is put
// in its place, a keep-alive draws nothing) and the live page ticks its clock once a second, as
// torvel's live screen does.

import { writeFileSync } from "node:fs";
import { join } from "node:path";

export interface Fixture {
  api: string;
  token: string;
  email: string;
  sessions: Record<string, any>[];
  /** The session read as the service gives it: session, transcripts, answers, cursor. */
  detail: { session: Record<string, any>; transcripts: Record<string, any>[]; answers: Record<string, any>[]; cursor?: string };
}

const escape = (text: unknown) =>
  String(text ?? "").replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c]!);

const time = (iso: unknown) => (typeof iso === "string" && iso.length >= 16 ? iso.slice(11, 16) : "");

const STYLE = `
  body { margin: 0; font: 14px/1.45 sans-serif; color: #1b1f24; background: #f6f7f9; }
  header { display: flex; gap: 12px; align-items: center; padding: 10px 16px; background: #fff; border-bottom: 1px solid #dde1e6; }
  header h1 { font-size: 16px; margin: 0; flex: 1; }
  button { font: inherit; padding: 4px 10px; }
  main { display: flex; gap: 12px; padding: 12px; height: calc(100vh - 70px); box-sizing: border-box; }
  section { flex: 1; overflow: auto; background: #fff; border: 1px solid #dde1e6; padding: 8px; }
  ol, ul { list-style: none; margin: 0; padding: 0; }
  li { padding: 4px 0; }
  .who { font-weight: 600; margin-right: 6px; }
  .at { color: #67707a; margin-right: 6px; }
  article { border-bottom: 1px solid #eef0f2; padding: 8px 0; }
  article h3 { font-size: 14px; margin: 0 0 4px; }
  article p { margin: 0; white-space: pre-wrap; }
  nav { width: 200px; background: #fff; border-right: 1px solid #dde1e6; padding: 12px; }
  .dash { display: flex; height: 100vh; }
  .dash form { display: grid; gap: 6px; max-width: 560px; }
  label { font-weight: 600; }
  input, select, textarea { font: inherit; padding: 4px; }
`;

/** `follow` is the script that reads the stream and hands each event to `onEvent(name, record)`. */
function followScript(fixture: Fixture): string {
  const id = fixture.detail.session.id;
  return `
const API = ${JSON.stringify(fixture.api)}, TOKEN = ${JSON.stringify(fixture.token)};
const STREAM = API + "/api/v1/torvel/console/sessions/${id}/events";
async function follow(cursor, onEvent) {
  for (;;) {
    try {
      const answer = await fetch(cursor ? STREAM + "?cursor=" + encodeURIComponent(cursor) : STREAM, { headers: { Authorization: "Bearer " + TOKEN } });
      const reader = answer.body.getReader();
      const decoder = new TextDecoder();
      let pending = "";
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        pending += decoder.decode(value, { stream: true });
        let end;
        while ((end = pending.indexOf("\\n\\n")) >= 0) {
          const block = pending.slice(0, end);
          pending = pending.slice(end + 2);
          let name = "message", data = "";
          for (const line of block.split("\\n")) {
            if (line.startsWith("event: ")) name = line.slice(7);
            else if (line.startsWith("data: ")) data += line.slice(6);
            else if (line.startsWith("id: ")) cursor = line.slice(4);
          }
          if (data) onEvent(name, JSON.parse(data));
        }
      }
    } catch (error) {
      console.log("stream: " + error);
    }
    await new Promise((resume) => setTimeout(resume, 2000));
  }
}`;
}

function lineItem(line: Record<string, any>): string {
  const who = line.speaker === "interviewer" ? "Interviewer" : "You";
  return `<li data-id="${escape(line.id)}"><span class="who">${who}</span><span class="at">${time(line.created_at)}</span>${escape(line.message)}</li>`;
}

function answerCard(answer: Record<string, any>): string {
  return `<article data-id="${escape(answer.id)}"><h3>${escape(answer.question)}</h3><p>${escape(answer.answer)}</p></article>`;
}

function dashboard(fixture: Fixture): string {
  const recent = fixture.sessions
    .map((s) => `<li><b>${escape(s.title)}</b> <span class="at">${escape(String(s.created_at ?? "").slice(0, 10))}</span> ${s.is_open ? "Open" : "Ended"} <button>Open</button></li>`)
    .join("");
  const tabs = ["New interview", "History", "Documents", "How to use", "Settings"].map((t) => `<li><button>${t}</button></li>`).join("");
  return `<!doctype html><html><head><meta charset="utf-8"><title>Floor</title><style>${STYLE}</style></head><body><div class="dash">
<nav><b>Torvel</b><ul>${tabs}</ul><p>${escape(fixture.email)}</p><button>Sign out</button></nav>
<div style="flex:1;padding:16px;overflow:auto">
<h1>New interview</h1><p>Tell Torvel about the job. It answers from your CV in the language of the interview.</p>
<form>
<label for="company">Company</label><input id="company" placeholder="e.g. Siemens">
<label for="role">Role</label><input id="role" placeholder="e.g. Senior Program Manager">
<label for="jd">Job description</label><textarea id="jd" rows="6" placeholder="Paste the job ad. Torvel tailors every answer to it."></textarea>
<label for="cv">CV</label><select id="cv"><option>No CV</option></select>
<label for="mode">Interview type</label><select id="mode"><option>Non-coding</option><option>Coding</option></select>
<label for="lang">Language</label><select id="lang"><option>English</option><option>Deutsch</option><option>Français</option><option>Español</option></select>
<label for="title">Title</label><input id="title">
<label for="instructions">Instructions</label><textarea id="instructions" rows="3" placeholder="e.g. Keep answers under a minute. Mention my SAFe certification."></textarea>
<label><input type="checkbox" checked> Answer questions as they are asked</label>
<label><input type="checkbox"> Hide the windows from screen sharing</label>
<button type="button">Start interview</button>
</form>
<h2>Recent interviews</h2><ul>${recent}</ul>
</div></div></body></html>`;
}

function live(fixture: Fixture): string {
  const { session, transcripts, answers } = fixture.detail;
  const started = Date.parse(String(session.created_at ?? "")) || Date.now();
  return `<!doctype html><html><head><meta charset="utf-8"><title>Floor live</title><style>${STYLE}</style></head><body>
<header><h1>${escape(session.title)}</h1><span id="clock">00:00</span>
<span>Mic <meter id="mic" max="1"></meter> Call <meter id="system" max="1"></meter></span>
<button id="listen" onclick="webkit.messageHandlers.floor.postMessage('listen'); this.textContent = 'Stop listening'">Start listening</button>
<button>Screenshot</button><button>End interview</button></header>
<main><section><ol id="lines">${transcripts.map(lineItem).join("")}</ol>
<input placeholder="Type a question" style="width:100%"></section>
<section id="answers">${answers.map(answerCard).join("")}</section></main>
<script>${followScript(fixture)}
const lines = document.getElementById("lines"), answers = document.getElementById("answers"), clock = document.getElementById("clock");
const STARTED = ${started};
setInterval(() => {
  const s = Math.floor((Date.now() - STARTED) / 1000);
  clock.textContent = String(Math.floor(s / 60)).padStart(2, "0") + ":" + String(s % 60).padStart(2, "0");
}, 1000);
window.floorLevels = (mic, system) => { document.getElementById("mic").value = mic; document.getElementById("system").value = system; };
const talk = lines.parentElement;
talk.scrollTop = talk.scrollHeight;
follow(${JSON.stringify(fixture.detail.cursor ?? "")}, (name, record) => {
  if (name === "line") {
    if (lines.querySelector('[data-id="' + record.id + '"]')) return;
    const item = document.createElement("li");
    item.dataset.id = record.id;
    item.innerHTML = '<span class="who"></span><span class="at"></span>';
    item.children[0].textContent = record.speaker === "interviewer" ? "Interviewer" : "You";
    item.children[1].textContent = String(record.created_at || "").slice(11, 16);
    item.append(record.message);
    lines.append(item);
    talk.scrollTop = talk.scrollHeight;
  } else if (name === "answer") {
    let card = answers.querySelector('[data-id="' + record.id + '"]');
    if (!card) {
      card = document.createElement("article");
      card.dataset.id = record.id;
      card.innerHTML = "<h3></h3><p></p>";
      card.children[0].textContent = record.question;
      answers.prepend(card);
    }
    card.children[1].textContent = record.answer;
  }
});
</script></body></html>`;
}

function panel(fixture: Fixture): string {
  const { transcripts, answers } = fixture.detail;
  const newest = answers[0];
  const last = transcripts[transcripts.length - 1];
  return `<!doctype html><html><head><meta charset="utf-8"><title>Floor answers</title><style>${STYLE}</style></head><body>
<div style="padding:12px"><h3 id="question">${escape(newest?.question)}</h3><p id="answer" style="font-size:17px;white-space:pre-wrap">${escape(newest?.answer)}</p>
<button>Copy</button><p class="at" id="last">${escape(last?.message)}</p></div>
<script>${followScript(fixture)}
follow(${JSON.stringify(fixture.detail.cursor ?? "")}, (name, record) => {
  if (name === "line") document.getElementById("last").textContent = record.message;
  else if (name === "answer") {
    document.getElementById("question").textContent = record.question;
    document.getElementById("answer").textContent = record.answer;
  }
});
</script></body></html>`;
}

/** Writes dashboard.html, live.html and panel.html into `dir`. */
export function writeFloorPages(dir: string, fixture: Fixture): void {
  writeFileSync(join(dir, "dashboard.html"), dashboard(fixture));
  writeFileSync(join(dir, "live.html"), live(fixture));
  writeFileSync(join(dir, "panel.html"), panel(fixture));
}
