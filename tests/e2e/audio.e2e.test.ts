// Hearing, end to end: the real program against a private PulseAudio server whose null sinks stand for
// the speakers and for the feed of a microphone. espeak-ng speech played into a sink reaches the page
// as "audio-chunk" events, and the page's own decoder and segmenter turn it into an utterance.

import { spawnSync } from "node:child_process";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { decodePcmChunk, rms, type AudioChunk } from "../../web/core/audio/dsp";
import { UtteranceSegmenter } from "../../web/core/audio/UtteranceSegmenter";
import { wavBytes } from "../../web/core/audio/wav";
import { Desktop, Display, PulseServer, tempDir, waitFor } from "./harness";

const SENTENCE = "Tell me about a project you are proud of, and what you learned from it.";

let display: Display;
let pulse: PulseServer;
let desktop: Desktop;
let speechFile: string;
let speechSeconds: number;

function pactlOk(...args: string[]) {
  const r = pulse.pactl(...args);
  if (r.status !== 0) throw new Error(`pactl ${args.join(" ")}: ${r.stderr}`);
  return r.stdout;
}

/** Plays the spoken sentence into a sink and waits until it has been played. */
function speakInto(sink: string) {
  const r = spawnSync("paplay", [`--device=${sink}`, speechFile], {
    env: { ...process.env, ...pulse.env },
    encoding: "utf8",
    timeout: 30000,
  });
  if (r.status !== 0) throw new Error(`paplay: ${r.stderr}`);
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

async function chunks(): Promise<AudioChunk[]> {
  return desktop.recorded<AudioChunk>("audio-chunk");
}

/** The chunks of one source, from index `from` of the recording on. */
async function chunksOf(source: string, from = 0): Promise<AudioChunk[]> {
  return (await chunks()).slice(from).filter((c) => c.source === source);
}

/** Runs a source's chunks through the page's segmenter: the utterances it delivers, in seconds. */
function utterances(list: AudioChunk[]): { seconds: number; rate: number; samples: Float32Array }[] {
  const out: { seconds: number; rate: number; samples: Float32Array }[] = [];
  const seg = new UtteranceSegmenter((samples, rate) => out.push({ seconds: samples.length / rate, rate, samples }));
  for (const c of list) seg.push(decodePcmChunk(c)!, c.rate);
  seg.flush();
  return out;
}

beforeAll(async () => {
  const dir = tempDir("speech");
  speechFile = join(dir, "sentence.wav");
  const r = spawnSync("espeak-ng", ["-w", speechFile, SENTENCE], { encoding: "utf8" });
  if (r.status !== 0) throw new Error(`espeak-ng: ${r.stderr}`);
  const soxi = spawnSync("soxi", ["-D", speechFile], { encoding: "utf8" });
  speechSeconds = Number(soxi.stdout.trim());

  display = await Display.start();
  pulse = await PulseServer.start({ sinks: ["speakers", "mic"] });
  // A sink's monitor is not a recording device; a remapped source over the "mic" sink's monitor is, so
  // whatever is played into "mic" is what the microphone hears.
  pactlOk("load-module", "module-remap-source", "source_name=microphone", "master=mic.monitor",
    "source_properties=device.description=Microphone");
  pactlOk("set-default-source", "microphone");
  desktop = await Desktop.start({ display, env: pulse.env });
  await desktop.record("audio-chunk");
});

afterAll(async () => {
  await desktop?.invoke("stop_audio_capture").catch(() => undefined);
  await desktop?.quit();
  await pulse?.stop();
  await display?.stop();
});

describe("devices", () => {
  it("lists recording devices first, then playback devices, without monitors", async () => {
    expect(await desktop.invoke("list_audio_devices")).toEqual({
      ok: [
        { name: "Microphone", is_input: true },
        { name: "speakers", is_input: false },
        { name: "mic", is_input: false },
      ],
    });
    expect(await desktop.invoke("audio_setup")).toEqual({
      ok: {
        inputs: ["Microphone"],
        default_input: "Microphone",
        system_audio: true,
        outputs: ["speakers", "mic"],
        default_output: "speakers",
      },
    });
  });

  it("names an unknown device", async () => {
    expect(await desktop.invoke("start_audio_capture", { deviceName: "Speakers" })).toEqual({
      err: "Audio device not found",
    });
  });
});

describe("the call, captured from the speakers in loopback", () => {
  it("carries the spoken sentence to the page as 16 kHz chunks that the segmenter cuts into one utterance", async () => {
    expect(speechSeconds).toBeGreaterThan(2);
    const from = (await chunks()).length;
    expect(await desktop.invoke("start_system_audio")).toEqual({ ok: "Recording the call" });
    await waitFor("quiet chunks before the speech", async () => (await chunksOf("system", from)).length >= 2);
    speakInto("speakers");
    // The segmenter closes an utterance after 1.2 s of quiet: wait for 2.5 s of chunks after the speech.
    const played = (await chunksOf("system", from)).length;
    await waitFor("quiet chunks after the speech", async () => (await chunksOf("system", from)).length >= played + 5);

    const list = await chunksOf("system", from);
    for (const c of list) {
      expect(c.rate).toBe(16000);
      expect(Buffer.from(c.pcm!, "base64").length % 2).toBe(0);
      expect(decodePcmChunk(c)!.length).toBeGreaterThanOrEqual(8000);
    }
    const loud = list.filter((c) => rms(decodePcmChunk(c)!) > 0.01);
    expect(loud.length).toBeGreaterThanOrEqual(Math.floor(speechSeconds * 2) - 1);

    const found = utterances(list);
    expect(found).toHaveLength(1);
    const [u] = found;
    expect(u.rate).toBe(16000);
    // The sentence, with at most one lead-in chunk before it and 1.2-1.7 s of trailing quiet.
    expect(u.seconds).toBeGreaterThan(speechSeconds);
    expect(u.seconds).toBeLessThan(speechSeconds + 0.6 + 1.8 + 0.6);
    const wav = new DataView(wavBytes(u.samples, u.rate));
    expect(wav.getUint32(24, true)).toBe(16000);
    expect(wav.getUint32(40, true)).toBe(2 * u.samples.length);
  });

  it("stops sending chunks once stopped", async () => {
    expect(await desktop.invoke("stop_audio_capture", { source: "system" })).toEqual({ ok: "Stopped audio capture" });
    await sleep(500); // a chunk already on its way may still arrive
    const settled = (await chunks()).length;
    speakInto("speakers");
    await sleep(1500);
    expect((await chunks()).length).toBe(settled);
    expect(await desktop.invoke("stop_audio_capture", { source: "system" })).toEqual({ ok: "No active audio capture" });
  });
});

describe("the microphone", () => {
  it("captures the default recording device under the source the page names", async () => {
    const from = (await chunks()).length;
    expect(await desktop.invoke("start_audio_capture", { source: "test-mic" })).toEqual({ ok: "Recording test-mic" });
    // A playback device named as the device is captured in loopback, by default under "mic".
    expect(await desktop.invoke("start_audio_capture", { deviceName: "speakers" })).toEqual({ ok: "Recording mic" });
    await waitFor("chunks of both captures", async () => (await chunksOf("test-mic", from)).length >= 2 && (await chunksOf("mic", from)).length >= 2);
    speakInto("mic");
    const played = (await chunksOf("test-mic", from)).length;
    await waitFor("quiet after the speech", async () => (await chunksOf("test-mic", from)).length >= played + 5);

    const heard = utterances(await chunksOf("test-mic", from));
    expect(heard).toHaveLength(1);
    expect(heard[0].seconds).toBeGreaterThan(speechSeconds);
    // The speakers played nothing meanwhile: their loopback heard silence.
    expect(utterances(await chunksOf("mic", from))).toHaveLength(0);

    expect(await desktop.invoke("stop_audio_capture")).toEqual({ ok: "Stopped audio capture" });
    expect(await desktop.invoke("stop_audio_capture")).toEqual({ ok: "No active audio capture" });
  });
});

describe("without speakers", () => {
  it("reports no call audio and refuses to record the call", async () => {
    pactlOk("unload-module", "module-remap-source");
    pactlOk("unload-module", "module-null-sink");
    await waitFor("the sinks to go", () => pulse.pactl("list", "short", "sinks").stdout.trim() === "");
    expect(await desktop.invoke("audio_setup")).toEqual({
      ok: { inputs: [], default_input: null, system_audio: false, outputs: [], default_output: null },
    });
    expect(await desktop.invoke("list_audio_devices")).toEqual({ ok: [] });
    expect(await desktop.invoke("start_system_audio")).toEqual({ err: "No speakers found" });
    expect(await desktop.invoke("start_audio_capture")).toEqual({ err: "No microphone found" });
  });
});
