// The multipart routes that carry recordings and pictures: the route table builds new forms from the
// caller's, and torvel-service must find the parts under the names and on the paths it expects.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startService, type RunningService } from "./service";

type Client = typeof import("../../core/service/client");
type Errors = typeof import("../../core/service/errors");
type ServiceErrorType = InstanceType<Errors["ServiceError"]>;

const EMAIL = "cy@example.com";
const PASSWORD = "hearing test password";

let service: RunningService;
let request: Client["serviceRequest"];
let ServiceError: Errors["ServiceError"];

beforeAll(async () => {
  service = await startService();
  await service.addUser(EMAIL, PASSWORD);
  process.env.VITE_API_BASE = service.base;
  process.env.VITE_WEBSITE_BASE = service.base;
  request = (await import("../../core/service/client")).serviceRequest;
  ServiceError = (await import("../../core/service/errors")).ServiceError;
  await (await import("../../core/service/signIn")).signInWithPassword(EMAIL, PASSWORD);
});

afterAll(async () => {
  await service?.stop();
});

async function failure(promise: Promise<unknown>): Promise<ServiceErrorType> {
  const error = await promise.then(
    () => undefined,
    (e: unknown) => e,
  );
  expect(error).toBeInstanceOf(ServiceError);
  return error as ServiceErrorType;
}

/** Half a second of near-silence as 16 kHz mono 16-bit PCM in a WAV container. */
function quietWav(): Uint8Array<ArrayBuffer> {
  const rate = 16000;
  const samples = rate / 2;
  const bytes = new Uint8Array(44 + samples * 2);
  const view = new DataView(bytes.buffer);
  const ascii = (offset: number, text: string) => [...text].forEach((c, i) => (bytes[offset + i] = c.charCodeAt(0)));
  ascii(0, "RIFF");
  view.setUint32(4, 36 + samples * 2, true);
  ascii(8, "WAVE");
  ascii(12, "fmt ");
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, 1, true);
  view.setUint32(24, rate, true);
  view.setUint32(28, rate * 2, true);
  view.setUint16(32, 2, true);
  view.setUint16(34, 16, true);
  ascii(36, "data");
  view.setUint32(40, samples * 2, true);
  for (let i = 0; i < samples; i++) view.setInt16(44 + i * 2, i % 2 ? 3 : -3, true);
  return bytes;
}

/** A 1×1 white PNG: a picture with no text in it. */
const BLANK_PNG: Uint8Array<ArrayBuffer> = Uint8Array.from(
  atob("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4//8/AAX+Av4N70a4AAAAAElFTkSuQmCC"),
  (c) => c.charCodeAt(0),
);

describe("recordings and pictures", () => {
  it("tests sound, transcribes an utterance and sends a screenshot for an open session", async () => {
    const test = new FormData();
    test.append("audio", new File([quietWav()], "mic.wav", { type: "audio/wav" }));
    const heard = await request<{ text: unknown }>("/api/sound-test", { method: "POST", form: test });
    expect(typeof heard.text).toBe("string");

    const { session } = await request<{ session: { id: string } }>("/api/sessions", {
      method: "POST",
      body: { title: "Hearing", mode: "coding", language: "en", client: "web" },
    });
    const utterance = new FormData();
    utterance.append("sessionId", session.id);
    utterance.append("audio", new File([quietWav()], "speech.wav", { type: "audio/wav" }));
    utterance.append("voice", new File([quietWav()], "voice.wav", { type: "audio/wav" }));
    const transcribed = await request<{ text?: unknown; segments?: unknown }>("/api/transcribe", {
      method: "POST",
      form: utterance,
    });
    expect(typeof transcribed.text === "string" || Array.isArray(transcribed.segments)).toBe(true);

    // A picture without text reaches the screenshot reader, which says so in its own words.
    const shot = new FormData();
    shot.append("image", new File([BLANK_PNG], "screenshot.png", { type: "image/png" }));
    const unreadable = await failure(request(`/api/sessions/${session.id}/screenshot`, { method: "POST", form: shot }));
    expect(unreadable.status).toBe(422);
    expect(unreadable.message).not.toBe("No screenshot to send.");

    await request(`/api/sessions/${session.id}/close`, { method: "POST" });
    const again = new FormData();
    again.append("sessionId", session.id);
    again.append("audio", new File([quietWav()], "speech.wav"));
    const ended = await failure(request("/api/transcribe", { method: "POST", form: again }));
    expect(ended.status).toBe(409);
  });
});
