// Everything the guides say: the seven video chapters, the written steps with their pictures and points,
// and the closing tips. The videos, posters and captions lie in the guide's video folder on the
// service's website; the step pictures are stored with the page under /guide/.

import {
  BookOpen,
  Clapperboard,
  EyeOff,
  FileText,
  History,
  Lightbulb,
  LogIn,
  Mic,
  PanelRight,
  Puzzle,
  Smartphone,
  Sparkles,
  Volume2,
  type LucideIcon,
} from "lucide-react";
import { websiteBase } from "../../core/config";

/** The guide's video folder on the service's website. */
export const GUIDE_VIDEO_BASE = `${websiteBase}/torvel/guide`;

export type ChapterId = "welcome" | "set-up" | "live" | "documents" | "after" | "phone" | "chrome";

export interface Chapter {
  id: ChapterId;
  title: string;
  line: string;
  length: string;
  icon: LucideIcon;
}

export const CHAPTERS: readonly Chapter[] = [
  { id: "welcome", title: "Welcome to Torvel", line: "Where everything is, light and dark mode, getting help", length: "1 min", icon: Sparkles },
  { id: "set-up", title: "Set up an interview", line: "Job details, CV, language, sound check, start", length: "1 min", icon: Clapperboard },
  { id: "live", title: "During the interview", line: "Live answers, typed questions, screenshots, floating panel", length: "1 min", icon: Mic },
  { id: "documents", title: "Your documents", line: "Job adverts, notes and scanned pages", length: "40 sec", icon: FileText },
  { id: "after", title: "After the interview", line: "History, search and your summary", length: "30 sec", icon: History },
  { id: "phone", title: "On your phone", line: "Your laptop listens, your phone shows the answers", length: "1 min", icon: Smartphone },
  { id: "chrome", title: "In Chrome", line: "The extension beside your Meet or Teams call", length: "1 min", icon: Puzzle },
];

/** The chapter to start on: the given id when it names a chapter, otherwise "welcome". */
export function firstChapter(id: string | undefined): ChapterId {
  return CHAPTERS.some((chapter) => chapter.id === id) ? (id as ChapterId) : "welcome";
}

export function chapterFile(id: ChapterId, kind: "webm" | "jpg" | "vtt"): string {
  return `${GUIDE_VIDEO_BASE}/${id}.${kind}`;
}

export interface Point {
  title: string;
  text: string;
}

export interface Picture {
  /** File name under /guide/, without ".webp". */
  name: string;
  alt: string;
  points: Point[];
}

export interface Step {
  id: string;
  icon: LucideIcon;
  title: string;
  time: string;
  intro: string;
  picture?: Picture;
  second?: Picture;
  /** Points of a step without a picture. */
  points?: Point[];
  tips?: string[];
}

/** Pictures taller than wide, shown in a narrow column beside their points. */
export const NARROW_PICTURES: ReadonlySet<string> = new Set(["signin", "ext", "panel"]);

export function pictureAddress(name: string): string {
  return `/guide/${name}.webp`;
}

export const STEPS: readonly Step[] = [
  {
    id: "sign-in",
    icon: LogIn,
    title: "Sign in",
    time: "30 seconds",
    intro: "Torvel uses your Veridane account. There is no separate Torvel account.",
    picture: {
      name: "signin",
      alt: "Torvel sign-in screen",
      points: [
        {
          title: "Continue with Veridane",
          text: "The quickest way: if you are already signed in on the Veridane website, Torvel signs you in straight away.",
        },
        { title: "E-mail and password", text: "Use the same e-mail and password as on the Veridane website." },
        {
          title: "Sign-in code",
          text: "Desktop app only: open the connect page of the Veridane website in your browser and paste the code it shows.",
        },
      ],
    },
  },
  {
    id: "set-up",
    icon: Sparkles,
    title: "Set up your interview",
    time: "2 minutes",
    intro: "Fill this in before the call. The more Torvel knows about the job, the better its answers.",
    picture: {
      name: "home",
      alt: "Torvel home screen with the interview form",
      points: [
        { title: "Menu", text: "New interview, your History and your Documents (job ads, notes, stories you want to tell)." },
        { title: "The job", text: "Company, role and the job description. Paste the whole job ad if you have it." },
        {
          title: "How Torvel answers",
          text: 'Pick the CV to answer from, the interview type (behavioural or coding), the language and any instructions, for example "keep answers short".',
        },
        { title: "Auto-Answer", text: "On: Torvel answers every question as soon as it hears it. Off: you choose which questions to answer." },
        { title: "Hidden from screen share", text: "On: Torvel does not show up when you share your screen or record the call." },
        { title: "Start interview", text: "Opens the live interview screen." },
        { title: "Sound check", text: "Talk, play a video, and check both bars move." },
        { title: "Recent interviews", text: "Rejoin an open interview, or read the summary of one you finished." },
      ],
    },
  },
  {
    id: "sound",
    icon: Volume2,
    title: "Check your sound",
    time: "10 seconds",
    intro: "Do this once before every interview, from the Sound check card on the home screen.",
    tips: [
      'Press Test and talk for a few seconds. "Your microphone" should move and show what Torvel heard. The test takes 10 seconds.',
      "The desktop app also saves a short sample of your voice. If Torvel can only hear your microphone, it uses the sample to tell you apart from the interviewer, so it answers only the interviewer's questions.",
      'On the desktop app, also play a video with speech. "The call" should move too: that is how Torvel hears the interviewer.',
      "Mac: the first time, allow Torvel under System Settings → Privacy & Security → Screen & System Audio Recording, then reopen Torvel.",
      "Using a browser instead of the app? Use speakers rather than headphones so the microphone can hear the interviewer.",
    ],
  },
  {
    id: "live",
    icon: Mic,
    title: "During the interview",
    time: "up to 60 minutes",
    intro: "Keep this window next to your meeting. Torvel writes down what is said and suggests answers on the right.",
    picture: {
      name: "session",
      alt: "Live interview screen with conversation and answers",
      points: [
        { title: "Start listening", text: "Press it when the interview starts. It turns red while Torvel listens; press again to pause." },
        {
          title: "Timer",
          text: "Time used out of 60 minutes. With 10 minutes left, a button appears that adds another 60 minutes.",
        },
        { title: "Auto-Answer", text: "Switch it on or off at any time during the call." },
        { title: "Hidden from screen share", text: "Keep it on if you will share your screen." },
        { title: "Screenshot", text: "For coding questions: Torvel reads the problem from your screen and answers it." },
        { title: "Floating panel", text: "A small window with the latest answer that stays on top of Zoom or Teams." },
        { title: "Questions", text: 'Questions are marked QUESTION. Press "Answer this" to get an answer to any of them.' },
        { title: "Latest answer", text: "The newest answer is always at the top, larger. Press Copy to copy it. Older answers are below." },
        { title: "Type a question", text: "Torvel missed something? Type the question here and press Enter." },
        { title: "End", text: "Ends the interview. Torvel writes a summary you can read later in History." },
      ],
    },
  },
  {
    id: "small",
    icon: PanelRight,
    title: "Small window and floating panel",
    time: "",
    intro:
      "Make the window as small as you like. On a small window the two sides become tabs, and the floating panel keeps the answer on top of your meeting.",
    picture: {
      name: "small",
      alt: "Torvel in a small window with Answers and Conversation tabs",
      points: [{ title: "Tabs", text: "Switch between Answers and Conversation. Answers is shown first." }],
    },
    second: {
      name: "panel",
      alt: "Floating panel with the latest answer",
      points: [
        { title: "What was just said", text: "The last sentence Torvel heard." },
        { title: "The answer", text: "The latest suggested answer, updated by itself." },
        { title: "Copy answer", text: "Copies the answer with one click." },
      ],
    },
  },
  {
    id: "after",
    icon: History,
    title: "After the interview",
    time: "",
    intro: "Open History in the menu to see every interview.",
    picture: {
      name: "history",
      alt: "History list with Rejoin and Summary buttons",
      points: [
        { title: "Rejoin", text: "An interview that is still open. Go back in if you left by mistake." },
        { title: "Summary", text: "What was discussed and what to work on next, written when you pressed End." },
      ],
    },
  },
  {
    id: "chrome",
    icon: Puzzle,
    title: "Using the Chrome extension",
    time: "",
    intro:
      "For interviews in the browser (Google Meet, Teams or Zoom on the web). Start the interview in the desktop app or on the Veridane website first, then open the Torvel side panel in Chrome.",
    picture: {
      name: "ext",
      alt: "Torvel side panel in Chrome",
      points: [
        { title: "Interview", text: "Choose the interview you started." },
        { title: "Start listening to this tab", text: "Open it on the meeting tab. Torvel hears the call from that tab." },
        { title: "Auto-Answer", text: "Same as in the app." },
        {
          title: "Share a tab, not your screen",
          text: "Chrome's side panel is never part of a shared tab or window. If you share your entire screen, it is visible.",
        },
        { title: "Tabs", text: "Answers and Conversation, like the app." },
        { title: "Latest answer", text: "Newest at the top, with Copy. On LeetCode or HackerRank you can insert code into the page." },
      ],
    },
  },
  {
    id: "phone",
    icon: Smartphone,
    title: "On your phone (Android and iPhone)",
    time: "",
    intro: "Your phone shows the answers while the laptop listens to the call. Open the Torvel tab in the Veridane app.",
    points: [
      { title: "Start or open the interview", text: "Start a new interview in the Torvel tab, or tap the one in progress." },
      { title: "Let the laptop listen", text: "Open the same interview on your laptop and press Start listening." },
      {
        title: "Read the answers",
        text: "Each question and its answer appear on the phone within seconds. Tap Got it, or Go deeper for more detail.",
      },
      {
        title: "Hidden from screen share",
        text: "While Torvel is open, the phone blocks screen recording and sharing (and screenshots on Android). Settings → Torvel.",
      },
      {
        title: "Phone guides",
        text: "The phone app has its own guide with pictures of the phone screens: More → How to use the app. The same guides are also on the Veridane website.",
      },
    ],
  },
];

export interface Tip {
  icon: LucideIcon;
  title: string;
  text: string;
}

export const TIPS: readonly Tip[] = [
  {
    icon: EyeOff,
    title: "Try it once before a real interview",
    text: "Start a test call with a friend, share your screen and check they cannot see Torvel.",
  },
  {
    icon: Volume2,
    title: "Do the sound check every time",
    text: "It takes ten seconds and saves you from a silent Torvel in the middle of an interview.",
  },
  { icon: Sparkles, title: "Paste the job description", text: "Answers then use the company's own words and priorities." },
  { icon: Lightbulb, title: "Use answers as notes, not a script", text: "Glance at the key points and say them in your own words." },
];

export const GUIDE_ICON = BookOpen;
