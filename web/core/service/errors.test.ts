import { describe, expect, it } from "vitest";
import { extractErrorMessage, readJsonOrEmpty } from "./errors";

describe("extractErrorMessage", () => {
  const cases: Array<[string, unknown, string]> = [
    ["detail text", { detail: "Wrong password.", error: "ignored" }, "Wrong password."],
    ["empty detail text is still the detail", { detail: "", error: "ignored" }, ""],
    ["detail object with message", { detail: { message: "Code expired." } }, "Code expired."],
    ["detail object with empty message falls through to error", { detail: { message: "" }, error: "Bad." }, "Bad."],
    ["detail list of msg fields", { detail: [{ msg: "a" }, { msg: "b" }] }, "a b"],
    ["detail list item without msg", { detail: [{ msg: "a" }, { type: "x" }, { msg: "c" }] }, "a  c"],
    ["error text only", { error: "Session ended." }, "Session ended."],
    ["empty error text", { error: "" }, "fallback."],
    ["empty body", {}, "fallback."],
    ["not an object", "oops", "fallback."],
    ["null", null, "fallback."],
  ];
  it.each(cases)("%s", (_name, body, expected) => {
    expect(extractErrorMessage(body, "fallback.")).toBe(expected);
  });
});

describe("readJsonOrEmpty", () => {
  it.each([
    ["JSON", '{"a":[1]}', { a: [1] }],
    ["empty body", "", {}],
    ["HTML error page", "<html><body>502</body></html>", {}],
  ])("%s", async (_name, body, expected) => {
    expect(await readJsonOrEmpty(new Response(body, { status: 502 }))).toEqual(expected);
  });

  it("gives an empty object for a body that was already read", async () => {
    const response = new Response("{}");
    await response.text();
    expect(await readJsonOrEmpty(response)).toEqual({});
  });
});
