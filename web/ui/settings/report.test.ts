// The report's pure rules: the operating system and system line, picture limits, file names, the form.
import { describe, expect, it } from "vitest";
import {
  IMAGE_TOO_LARGE,
  MAX_PICTURE_BYTES,
  NOT_AN_IMAGE,
  dataUrlToBlob,
  operatingSystem,
  pasteKey,
  pictureProblem,
  reportForm,
  screenshotFileName,
  systemLine,
} from "./report";

const UA = {
  windows: "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120 Safari/537.36",
  mac: "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15",
  android: "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120 Mobile Safari/537.36",
  iphone: "Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 Mobile/15E148",
  ipad: "Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X) AppleWebKit/605.1.15 Mobile/15E148",
  linux: "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15",
};

describe("operating system from the user agent", () => {
  it.each([
    [UA.windows, "Windows"],
    [UA.mac, "macOS"],
    // Android's text also says Linux; iPhone and iPad texts also say "like Mac OS X".
    [UA.android, "Android"],
    [UA.iphone, "iOS"],
    [UA.ipad, "iOS"],
    [UA.linux, "Linux"],
    ["WINDOWS phone", "Windows"],
    ["curl/8.0", "Unknown"],
    ["", "Unknown"],
  ])("%s gives %s", (ua, os) => {
    expect(operatingSystem(ua)).toBe(os);
  });
});

describe("system line", () => {
  it("names version, desktop, system and window size in order", () => {
    expect(systemLine({ version: "1.2.3", desktop: true, userAgent: UA.windows, width: 1280, height: 800 })).toBe(
      "Torvel 1.2.3 · Desktop app · Windows · 1280×800",
    );
  });
  it("leaves the version out while it is unknown, and says Web in a browser", () => {
    expect(systemLine({ version: "", desktop: false, userAgent: UA.android, width: 412, height: 915 })).toBe(
      "Web · Android · 412×915",
    );
    expect(systemLine({ version: "", desktop: true, userAgent: UA.linux, width: 1024, height: 700 })).toBe(
      "Desktop app · Linux · 1024×700",
    );
  });
});

describe("picture limits", () => {
  it.each([
    [{ type: "image/png", size: 10 }, undefined],
    [{ type: "image/gif", size: MAX_PICTURE_BYTES }, undefined],
    [{ type: "image/jpeg", size: MAX_PICTURE_BYTES + 1 }, IMAGE_TOO_LARGE],
    [{ type: "image/jpeg", size: 9 * 1024 * 1024 }, IMAGE_TOO_LARGE],
    [{ type: "application/pdf", size: 10 }, NOT_AN_IMAGE],
    [{ type: "", size: 10 }, NOT_AN_IMAGE],
    // The type is checked first: a large text file is "not an image", not "too large".
    [{ type: "text/plain", size: MAX_PICTURE_BYTES * 2 }, NOT_AN_IMAGE],
  ])("%o → %s", (file, problem) => {
    expect(pictureProblem(file)).toBe(problem);
  });

  it.each([
    ["image/jpeg", "screenshot.jpg"],
    ["image/png", "screenshot.png"],
    ["image/gif", "screenshot.png"],
    ["image/webp", "screenshot.png"],
  ])("a %s picture is named %s", (type, name) => {
    expect(screenshotFileName(type)).toBe(name);
  });

  it("names the paste key by platform", () => {
    expect(pasteKey("MacIntel")).toBe("⌘");
    expect(pasteKey("macintosh")).toBe("⌘");
    expect(pasteKey("Win32")).toBe("Ctrl");
    expect(pasteKey("Linux x86_64")).toBe("Ctrl");
  });
});

describe("the report form", () => {
  const gif = "data:image/gif;base64,R0lGODlhAQABAAAAACw=";

  it("turns a data address back into its bytes and type", async () => {
    const blob = dataUrlToBlob(gif);
    expect(blob.type).toBe("image/gif");
    const bytes = new Uint8Array(await blob.arrayBuffer());
    expect(String.fromCharCode(...bytes.slice(0, 6))).toBe("GIF89a");
    expect(() => dataUrlToBlob("not a data address")).toThrow();
  });

  it("holds every part, the trimmed description and the picture under its file name", async () => {
    const form = reportForm({ description: "  It froze.  ", picture: gif, system: "Web · Linux · 800×600", page: "", desktop: false });
    expect(form.get("description")).toBe("It froze.");
    expect(form.get("app_name")).toBe("Torvel web");
    expect(form.get("system")).toBe("Web · Linux · 800×600");
    expect(form.get("page")).toBe("");
    const shot = form.get("screenshot") as File;
    expect(shot.name).toBe("screenshot.png");
    expect(shot.type).toBe("image/gif");
    expect(shot.size).toBe(dataUrlToBlob(gif).size);
  });

  it("names a JPEG picture .jpg, says desktop inside the shell, and sends no picture part without one", () => {
    const jpeg = reportForm({ description: "abc", picture: "data:image/jpeg;base64,/9j/4AAQ", system: "s", page: "p", desktop: true });
    expect((jpeg.get("screenshot") as File).name).toBe("screenshot.jpg");
    expect(jpeg.get("app_name")).toBe("Torvel desktop");
    const none = reportForm({ description: "abc", picture: null, system: "s", page: "p", desktop: true });
    expect(none.has("screenshot")).toBe(false);
  });
});
