// A stand-in for an OpenAI-compatible chat endpoint that streams like a real model server: the first
// token after a wait, then tokens at a steady pace, as server-sent events of choices[0].delta.content
// ending with [DONE]. It records when each answer's first and last tokens went out, so a test or a
// benchmark can hold what the screen shows against what the endpoint had sent by then.

import { createServer, type Server } from "node:http";

export interface StandInTiming {
  firstTokenMs: number;
  tokensPerSecond: number;
  /** Tokens of the n-th answer (from 0). */
  tokens(answer: number): number;
}

export interface StreamedAnswer {
  text: string;
  requestedAt: number;
  firstTokenAt?: number;
  lastTokenAt?: number;
}

const WORDS = ("I led the migration of forty services to Kubernetes which cut deploy time by seventy percent " +
  "and I wrote the runbook that the on-call rotation still uses today").split(" ");

/** The words of token i of an answer: unique per answer, so the screen can be checked word for word. */
export function standInToken(answer: number, i: number): string {
  const word = i === 0 ? `Answer${answer}` : WORDS[i % WORDS.length];
  return i === 0 ? word : ` ${word}`;
}

export function standInAnswer(answer: number, tokens: number): string {
  let text = "";
  for (let i = 0; i < tokens; i++) text += standInToken(answer, i);
  return text;
}

export class ChatStandIn {
  readonly answers: StreamedAnswer[] = [];
  private constructor(
    private readonly server: Server,
    readonly port: number,
  ) {}

  get url(): string {
    return `http://127.0.0.1:${this.port}/v1`;
  }

  static start(timing: StandInTiming): Promise<ChatStandIn> {
    let standIn: ChatStandIn;
    const server = createServer((request, response) => {
      let body = "";
      request.on("data", (chunk) => (body += chunk));
      request.on("end", () => {
        let parsed: { stream?: boolean } = {};
        try {
          parsed = JSON.parse(body);
        } catch {
          // answered as a plain request below
        }
        const index = standIn.answers.length;
        const tokens = timing.tokens(index);
        const record: StreamedAnswer = { text: standInAnswer(index, tokens), requestedAt: Date.now() };
        standIn.answers.push(record);
        if (!parsed.stream) {
          // Asked without streaming (a summary, or a service that does not stream): the whole answer once
          // it is written, as late as its last token would have been.
          setTimeout(() => {
            record.firstTokenAt = record.lastTokenAt = Date.now();
            response.writeHead(200, { "Content-Type": "application/json" });
            response.end(JSON.stringify({ choices: [{ message: { role: "assistant", content: record.text } }] }));
          }, timing.firstTokenMs + ((tokens - 1) * 1000) / timing.tokensPerSecond);
          return;
        }
        response.writeHead(200, { "Content-Type": "text/event-stream", "Cache-Control": "no-cache" });
        let sent = 0;
        const next = () => {
          if (response.destroyed) return;
          if (sent === tokens) {
            response.end('data: {"choices":[{"index":0,"delta":{},"finish_reason":"stop"}]}\n\ndata: [DONE]\n\n');
            return;
          }
          const chunk = { choices: [{ index: 0, delta: { content: standInToken(index, sent) }, finish_reason: null }] };
          response.write(`data: ${JSON.stringify(chunk)}\n\n`);
          const now = Date.now();
          if (sent === 0) record.firstTokenAt = now;
          sent += 1;
          if (sent === tokens) record.lastTokenAt = now;
          setTimeout(next, 1000 / timing.tokensPerSecond);
        };
        setTimeout(next, timing.firstTokenMs);
      });
    });
    return new Promise((resolve, reject) => {
      server.once("error", reject);
      server.listen(0, "127.0.0.1", () => {
        standIn = new ChatStandIn(server, (server.address() as { port: number }).port);
        resolve(standIn);
      });
    });
  }

  stop(): Promise<void> {
    return new Promise((resolve) => {
      this.server.closeAllConnections();
      this.server.close(() => resolve());
    });
  }
}
