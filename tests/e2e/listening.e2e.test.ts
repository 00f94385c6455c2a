// Listening, end to end: the real desktop program, a private PulseAudio server whose null sinks stand for
// the speakers (heard in loopback as the call) and the microphone's feed, and a real torvel-service with
// its own speech recognition. espeak-ng speech is played into the sinks; what the service stores and
// what the screen shows are checked. Recognition is imperfect: only keywords count.

import { By } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { waitFor } from "./harness";
import { ListeningRig, hasAny, sleep } from "./listeningRig";

// Sentences the offline recogniser hears well in espeak-ng's voice; any of the words counts, since the
// checks are about who said it and where it went, not about exact wording.
const QUESTION = "Why do you want to work for our company?";
const QUESTION_WORDS = ["why", "want", "work", "company"];
const ANSWER_OF_USER = "I have worked as a software engineer for five years.";
const USER_WORDS = ["worked", "software", "engineer", "five", "years"];

let rig: ListeningRig;

beforeAll(async () => {
  rig = await ListeningRig.start();
}, 120_000);

afterAll(async () => {
  await rig?.stop();
});

describe("listening during a session", () => {
  let sessionId: string;

  beforeAll(async () => {
    sessionId = await rig.newSession(true);
    await rig.listenTo(sessionId);
  }, 60_000);

  it("turns the interviewer's question from the speakers into an interviewer line and an answer on screen", async () => {
    await rig.play("speakers", rig.speech("question", QUESTION));
    const line = await waitFor(
      "the interviewer's line at the service",
      async () => (await rig.lines(sessionId)).find((l) => l.speaker === "interviewer" && hasAny(l.message, QUESTION_WORDS)),
      60_000,
    );
    expect(line.message.length).toBeGreaterThan(0);
    const shown = await rig.find("//li[contains(@class,'tv-live-line') and not(contains(@class,'you'))]//p", 10_000);
    expect(hasAny(await shown.getText(), QUESTION_WORDS)).toBe(true);
    // Auto-answer is on and the line is a question: an answer is written and shown.
    const answer = await rig.find("//article[contains(@class,'tv-answer')]", 60_000);
    expect((await answer.getText()).length).toBeGreaterThan(20);
  }, 150_000);

  it("drops the call's sound that leaks into the microphone, and keeps what the user says", async () => {
    const before = (await rig.lines(sessionId)).length;
    const question = rig.speech("leak", QUESTION);
    // The speakers' sound reaches the microphone: both carry the same speech at the same time.
    let micHeard = 0;
    const watching = (async () => {
      for (let i = 0; i < 40; i++) {
        const meters = await rig.desktop.driver.findElements(By.css("[role='meter'][aria-label='Mic']"));
        if (meters[0]) micHeard = Math.max(micHeard, Number(await meters[0].getAttribute("aria-valuenow")));
        await sleep(100);
      }
    })();
    await Promise.all([rig.play("speakers", question), rig.play("microphone-feed", question), watching]);
    expect(micHeard).toBeGreaterThan(10);
    await waitFor(
      "the leaked question's interviewer line",
      async () => (await rig.lines(sessionId)).slice(before).find((l) => l.speaker === "interviewer"),
      60_000,
    );
    // Time for the microphone's utterance to end and be transcribed, had it been sent.
    await sleep(6000);
    expect((await rig.lines(sessionId)).slice(before).filter((l) => l.speaker === "user")).toEqual([]);

    // The user alone, the call quiet: posted as the user's.
    await rig.play("microphone-feed", rig.speech("user", ANSWER_OF_USER));
    // An utterance may be cut in two where the speaker pauses: any of the user's lines may carry the words.
    await waitFor(
      "the user's words in a user's line at the service",
      async () => (await rig.lines(sessionId)).find((l) => l.speaker === "user" && hasAny(l.message, USER_WORDS)),
      60_000,
    ).catch(async (error) => {
      throw new Error(`${String(error)}; the lines: ${JSON.stringify(await rig.lines(sessionId))}`);
    });
    await rig.find("//li[contains(@class,'tv-live-line') and contains(@class,'you')]", 10_000);
  }, 180_000);
});

describe("the call heard through the speakers by the microphone", () => {
  // A long question; the user's short reply shares none of its words.
  const LONG_QUESTION = "Tell me about your last project. Why do you want to work for our company?";
  const REPLY = "I am a software engineer for five years.";
  const REPLY_WORDS = ["software", "engineer", "five", "years"];
  // The robotic voice's second sentence is often misheard; its first ("Tell me about your last project")
  // marks the question's line as well, and neither may reach the user's line.
  const LONG_QUESTION_WORDS = ["tell", "about", "last", "project", ...QUESTION_WORDS];
  let undo: () => void = () => {};

  beforeAll(() => {
    // The question's echo: 60 ms late, at half volume (-6 dB), on top of whatever the user says.
    undo = rig.echoSpeakers(60, -6);
  });
  afterAll(() => undo());

  for (const pause of [0.4, 2.5]) {
    it(`keeps the question's words out of the user's line and keeps the reply, ${pause} s after the question`, async () => {
      const sessionId = await rig.newSession(false);
      await rig.listenTo(sessionId);
      const question = rig.trimmed(rig.speech(`echo-question-${pause}`, LONG_QUESTION));
      const reply = rig.trimmed(rig.speech(`echo-reply-${pause}`, REPLY));
      await rig.play("speakers", question);
      await sleep(pause * 1000);
      await rig.play("microphone-feed", reply);
      const mine = await waitFor(
        "the user's reply at the service",
        async () => (await rig.lines(sessionId)).find((l) => l.speaker === "user" && hasAny(l.message, REPLY_WORDS)),
        60_000,
      ).catch(async (error) => {
        throw new Error(`${String(error)}; the lines: ${JSON.stringify(await rig.lines(sessionId))}`);
      });
      await waitFor(
        "the interviewer's question at the service",
        async () => (await rig.lines(sessionId)).find((l) => l.speaker === "interviewer" && hasAny(l.message, LONG_QUESTION_WORDS)),
        60_000,
      ).catch(async (error) => {
        const pill = await (await rig.find("//*[@data-testid='status-pill']")).getText();
        throw new Error(`${String(error)}; the pill: ${pill}; the lines: ${JSON.stringify(await rig.lines(sessionId))}`);
      });
      // Time for any further microphone utterance to end and be transcribed.
      await sleep(4000);
      const users = (await rig.lines(sessionId)).filter((l) => l.speaker === "user");
      expect(users.map((l) => l.message).filter((m) => hasAny(m, LONG_QUESTION_WORDS)), mine.message).toEqual([]);
      await (await rig.find("//button[normalize-space(.)='Stop listening']")).click();
      await rig.find("//button[normalize-space(.)='Start listening']");
    }, 180_000);
  }
});

describe("pressing Start listening twice", () => {
  /** The names of the sound server's sources that a recording stream reads from right now. */
  function recordedSources(): string[] {
    const names = new Map(
      rig.pulse.pactl("list", "short", "sources").stdout.trim().split("\n").map((row) => {
        const [index, name] = row.split("\t");
        return [index, name] as const;
      }),
    );
    return rig.pulse
      .pactl("list", "short", "source-outputs")
      .stdout.trim()
      .split("\n")
      .filter(Boolean)
      .map((row) => row.split("\t"))
      .filter((fields) => fields[2] !== "-") // the microphone's own remapping stream belongs to no client
      .map((fields) => names.get(fields[1]) ?? "?")
      .sort();
  }

  it("records the call and the microphone, and the pill says so, however fast the second press comes", async () => {
    const sessionId = await rig.newSession(false);
    await rig.open(`/session/${sessionId}`);
    const start = "//button[normalize-space(.)='Start listening']";
    await rig.find(start);
    await sleep(1500); // the call audio's setup is known
    for (let round = 0; round < 4; round++) {
      // Two presses within the same task: nothing of the first start has answered yet.
      await rig.desktop.driver.executeScript(
        `const b = document.evaluate(arguments[0], document, null, 9, null).singleNodeValue; b.click(); b.click();`,
        start,
      );
      await rig.find("//button[normalize-space(.)='Stop listening']");
      // Long enough for a start that was overtaken to have answered and done what it does.
      await sleep(2000);
      expect(recordedSources(), `round ${round}`).toEqual(["microphone", "speakers.monitor"]);
      expect(await (await rig.find("//*[@data-testid='status-pill']")).getText()).toBe("Hearing the call and you");
      await (await rig.find("//button[normalize-space(.)='Stop listening']")).click();
      await rig.find(start);
      await waitFor("the captures to end", async () => recordedSources().length === 0, 10_000);
    }
  }, 180_000);
});

describe("the sound check", () => {
  it("reports what it heard from the call and the microphone, and keeps the user's voice", async () => {
    await rig.open("/dashboard");
    const test = await rig.find("//section[contains(@class,'tv-soundcheck')]//button[normalize-space(.)='Test']", 30_000);
    // The call's row appears once the program has said the call can be heard.
    await rig.find("//*[normalize-space(.)='The call (interviewer)']");
    await rig.desktop.driver.executeScript(`localStorage.removeItem("torvel_voice_v2");`);
    const question = rig.speech("check-call", QUESTION);
    const voice = rig.speech("check-mic", ANSWER_OF_USER);
    await test.click();
    await rig.find("//button[starts-with(normalize-space(.),'Listening…')]", 10_000);
    await rig.play("speakers", question);
    // Past the call-speech guard, so the user's speech counts as the user's voice.
    await sleep(1000);
    await rig.play("microphone-feed", voice);
    await rig.find("//section[contains(@class,'tv-soundcheck')]//button[normalize-space(.)='Test again']", 60_000);
    const heard = await rig.desktop.driver.findElements(By.xpath("//p[contains(@class,'tv-meter-heard')]"));
    const texts = await Promise.all(heard.map((p) => p.getText()));
    expect(texts).toHaveLength(2);
    expect(hasAny(texts[0], USER_WORDS), texts[0]).toBe(true);
    expect(hasAny(texts[1], QUESTION_WORDS), texts[1]).toBe(true);
    const status = await rig.find("//*[@data-testid='voice-status']");
    expect(await status.getText()).toBe(
      "Torvel saved your voice. It can now tell you apart from the interviewer, even with one microphone.",
    );
    const stored = await rig.desktop.driver.executeScript<string | null>(`return localStorage.getItem("torvel_voice_v2");`);
    // A 16 kHz WAV of at least 2 s.
    expect(Buffer.from(stored ?? "", "base64").subarray(0, 4).toString()).toBe("RIFF");
    expect((stored ?? "").length).toBeGreaterThan(((2 * 16000 * 2) / 3) * 4);
  }, 120_000);
});

describe("torvel-service restarting during a session", () => {
  it("keeps the question asked while the service was away and sends it, marked late, once it is back", async () => {
    const sessionId = await rig.newSession(false);
    await rig.listenTo(sessionId);
    await rig.stopService();
    try {
      await rig.play("speakers", rig.speech("while-away", QUESTION));
      const kept = await rig.find("//*[@data-testid='kept-notice']", 30_000);
      expect(await kept.getText()).toContain("Torvel keeps 1 thing said");
      await sleep(3000);
    } finally {
      await rig.startService();
    }
    await waitFor(
      "the question asked while the service was away at the service",
      async () => (await rig.lines(sessionId)).find((l) => l.speaker === "interviewer" && hasAny(l.message, QUESTION_WORDS)),
      60_000,
    );
    const line = await rig.find("//li[contains(@class,'tv-live-line')][.//span[normalize-space(.)='Sent late']]//p", 20_000);
    expect(hasAny(await line.getText(), QUESTION_WORDS)).toBe(true);
    await waitFor("the kept notice gone", async () => (await rig.desktop.driver.findElements(By.css("[data-testid='kept-notice']"))).length === 0);
    await (await rig.find("//button[normalize-space(.)='Stop listening']")).click();
  }, 180_000);
});

describe("the sound system restarting during a session", () => {
  const banner = async () => {
    const shown = await rig.desktop.driver.findElements(By.css(".tv-live-banner"));
    return shown[0] ? shown[0].getText() : "";
  };
  const pill = async () => (await rig.find("//*[@data-testid='status-pill']")).getText();

  it("hears a question played into the call once the sound system is back, and says so only then", async () => {
    const sessionId = await rig.newSession(false);
    await rig.listenTo(sessionId);
    await waitFor("the call heard", async () => (await pill()) === "Hearing the call and you");

    await rig.pulse.kill();
    await waitFor("the notice of the lost sound system", async () => (await banner()).includes("sound system stopped"));
    expect(await pill()).toBe("Hearing your microphone");
    await sleep(3000);
    // Back the way a desktop session brings it: a placeholder output first, the devices a little later.
    await rig.pulse.restart({ devicesAfterMs: 3000 });
    await waitFor("the notice gone", async () => (await banner()) === "", 30_000);
    expect(await pill()).toBe("Hearing the call and you");

    await rig.play("speakers", rig.speech("after-restart", QUESTION));
    await waitFor(
      "the question asked after the restart at the service",
      async () => (await rig.lines(sessionId)).find((l) => l.speaker === "interviewer" && hasAny(l.message, QUESTION_WORDS)),
      60_000,
    ).catch(async (error) => {
      const outputs = rig.pulse.pactl("list", "short", "source-outputs").stdout;
      throw new Error(`${String(error)}; recording streams: ${outputs}; the lines: ${JSON.stringify(await rig.lines(sessionId))}`);
    });
    await (await rig.find("//button[normalize-space(.)='Stop listening']")).click();
  }, 180_000);
});
