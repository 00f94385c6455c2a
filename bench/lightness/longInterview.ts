// The long interview both lightness benchmarks measure: `lines` lines, alternating interviewer and user,
// and `answers` answers to the first interviewer questions, written through the service's own API.

import { type ListeningRig, SESSIONS } from "../../tests/e2e/listeningRig";

export async function writeLongInterview(rig: ListeningRig, lines: number, answers: number): Promise<string> {
  const sessionId = await rig.newSession(false);
  const ids: string[] = [];
  for (let i = 0; i < lines; i++) {
    const speaker = i % 2 ? "user" : "interviewer";
    const text = speaker === "interviewer" ? `Question ${i}: how would you design a rate limiter for service ${i}?` : `I would start with a token bucket per client, line ${i}.`;
    const posted = await rig.call<{ transcript: { id: string } }>("POST", `${SESSIONS}/${sessionId}/transcript`, { speaker, text, answer: "auto" });
    if (speaker === "interviewer") ids.push(posted.transcript.id);
  }
  for (let i = 0; i < answers; i++) await rig.call("POST", `${SESSIONS}/${sessionId}/answer`, { transcript_id: ids[i] });
  return sessionId;
}
