// What each chapter video shows and says. Every line is one caption and one stretch of narration, spoken
// over the named slide (a screenshot taken by make-guide.run.ts).

export type Slide =
  | "home-empty"
  | "home"
  | "settings"
  | "settings-light"
  | "help"
  | "form-filled"
  | "form-options"
  | "session-new"
  | "session"
  | "session-typed"
  | "small"
  | "panel"
  | "docs"
  | "history"
  | "history-summary"
  | "mobile"
  | "ext";

export interface Line {
  slide: Slide;
  text: string;
}

export const CHAPTER_LINES: Record<string, Line[]> = {
  welcome: [
    { slide: "home-empty", text: "Welcome to Torvel, your interview assistant." },
    { slide: "home-empty", text: "This is the home screen. The menu on the left holds everything: a new interview, your history, your documents, this guide, and the settings." },
    { slide: "home", text: "Your recent interviews are listed on the right, so you can rejoin one that is still open." },
    { slide: "settings", text: "In Settings you choose how Torvel looks: follow your computer, or pick light or dark." },
    { slide: "settings-light", text: "The choice applies at once, to every Torvel window." },
    { slide: "help", text: "Stuck? Press the Help button, or the F1 key, on any screen to watch the video for it." },
    { slide: "settings", text: "And if something is not working, press Report a problem. Torvel sends your note with a picture of the window." },
  ],
  "set-up": [
    { slide: "form-filled", text: "Before the call, set up your interview." },
    { slide: "form-filled", text: "Type the company and the role, and paste the whole job advert. Torvel tailors every answer to it." },
    { slide: "form-options", text: "Pick the CV to answer from, the interview type, and the language of the interview." },
    { slide: "form-options", text: "Add instructions if you like, for example: keep answers short." },
    { slide: "form-options", text: "Leave Auto-Answer on, and Torvel answers each question as soon as it hears it." },
    { slide: "form-options", text: "Next to the form, the sound check makes sure Torvel can hear you and the call." },
    { slide: "session-new", text: "Press Start interview. The live interview screen opens, ready to listen." },
  ],
  live: [
    { slide: "session", text: "During the interview, keep this window next to your meeting." },
    { slide: "session", text: "Press Start listening when the interview begins. The conversation appears on the left, and questions are marked." },
    { slide: "session", text: "Suggested answers appear on the right. The newest answer is always at the top, with a Copy button." },
    { slide: "session-typed", text: "Torvel missed a question? Type it at the bottom and press Enter." },
    { slide: "session-typed", text: "For a coding problem, press Screenshot, and Torvel reads the problem from your screen." },
    { slide: "panel", text: "The floating panel keeps the latest answer on top of your meeting window." },
    { slide: "session", text: "When you are done, press End. Torvel writes a summary for your history." },
  ],
  documents: [
    { slide: "docs", text: "Documents are the notes Torvel reads next to your CV." },
    { slide: "docs", text: "Add job adverts, company research, or stories you want to tell. Drop a file here, or choose one." },
    { slide: "docs", text: "Scanned pages and pictures work too: Torvel reads the text from them." },
    { slide: "docs", text: "Each document shows its name and how much text Torvel found in it." },
    { slide: "docs", text: "Torvel uses them in every interview, next to the CV you pick for it." },
    { slide: "docs", text: "Remove a document any time with its bin button." },
  ],
  after: [
    { slide: "history", text: "After the interview, open History in the menu." },
    { slide: "history", text: "Search your interviews by name, company, role or language." },
    { slide: "history", text: "An interview that is still open says Open. Press Rejoin to go back in if you left by mistake." },
    { slide: "history-summary", text: "Press Summary to read what was discussed, and what to work on next." },
    { slide: "history-summary", text: "Torvel writes the summary when you press End, so it is ready for your next interview." },
  ],
  phone: [
    { slide: "session", text: "Torvel can also show the answers on your phone." },
    { slide: "session", text: "Start the interview on your laptop, and press Start listening there. The laptop hears the call." },
    { slide: "mobile", text: "On the phone, open the Torvel tab in the Veridane app, and tap the interview in progress." },
    { slide: "mobile", text: "Each question and its answer appear on the phone within seconds." },
    { slide: "mobile", text: "Tap Got it when you have used an answer, or Go deeper for more detail." },
    { slide: "mobile", text: "While Torvel is open, the phone keeps itself out of screen recordings." },
    { slide: "session", text: "The laptop keeps listening the whole time, so keep it near the call." },
  ],
  chrome: [
    { slide: "ext", text: "Interviewing in the browser, in Google Meet, Teams or Zoom on the web? Use the Chrome extension." },
    { slide: "ext", text: "Start the interview in the desktop app or on the Veridane website first." },
    { slide: "ext", text: "Then open the Torvel side panel on the meeting tab, choose your interview, and press Start listening to this tab." },
    { slide: "ext", text: "Share a tab rather than your whole screen: the side panel is never part of a shared tab." },
    { slide: "ext", text: "Answers and the conversation appear in the side panel, just like in the app." },
    { slide: "ext", text: "The newest answer is at the top, with Copy. On coding sites you can insert the code into the page." },
  ],
};
