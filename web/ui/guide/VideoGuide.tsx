// The narrated video chapters: a player with captions on the left, the chapter list on the right. A
// chapter whose video cannot be loaded stays marked for as long as this guide is shown, saying whether
// the network failed or this computer cannot play the file.

import { Captions, CaptionsOff, CirclePlay, Pause, Play } from "lucide-react";
import { useEffect, useRef, useState, type RefObject } from "react";
import { CHAPTERS, chapterFile, firstChapter, type ChapterId } from "./content";
import "./guide.css";

/** Delay before an autoplaying guide starts, once it is first shown. */
export const AUTOPLAY_DELAY_MS = 150;
/** Delay between choosing a chapter and playing it, so its new video element is in place. */
export const CHOOSE_PLAY_DELAY_MS = 50;

/** Why a chapter's video failed: the network, or this computer cannot play the file. */
export type VideoFailure = "network" | "computer";

const VIDEO_TYPE = "video/webm";
// MediaError codes: 2 is the network; 3 (cannot decode) and 4 (format not supported) are this computer.
const MEDIA_ERR_DECODE = 3;
const MEDIA_ERR_SRC_NOT_SUPPORTED = 4;

/**
 * Tells a network failure from one of this computer. The element's own error carries a code; a failed
 * <source> carries none, so there the question is whether this computer can play the type at all.
 */
export function videoFailure(element: HTMLVideoElement | null, fromSource: boolean): VideoFailure {
  const code = element?.error?.code;
  if (code === MEDIA_ERR_DECODE || code === MEDIA_ERR_SRC_NOT_SUPPORTED) return "computer";
  if (code === undefined && fromSource && element && element.canPlayType(VIDEO_TYPE) === "") return "computer";
  return "network";
}

const FAILURE_TEXT: Record<VideoFailure, { title: string; line: string }> = {
  network: {
    title: "The video could not be loaded",
    line: "Check your internet connection and try again. The written guide in How to use covers every step too.",
  },
  computer: {
    title: "The video could not be played on this computer",
    line: "This computer is missing what it needs to play the guide's videos. The written guide in How to use covers every step too.",
  },
};

export interface VideoGuideProps {
  /** The chapter to start on; "welcome" when absent or not a chapter id. */
  first?: string;
  autoplay?: boolean;
  /** Drawn inside the help modal: a narrower list with smaller pictures. */
  inModal?: boolean;
}

function ChapterPicture({ id, icon: Icon }: { id: ChapterId; icon: (typeof CHAPTERS)[number]["icon"] }) {
  const [broken, setBroken] = useState(false);
  return (
    <span className="tv-vguide-thumb">
      <Icon size={22} aria-hidden="true" className="tv-vguide-thumb-icon" />
      {broken ? null : (
        <img src={chapterFile(id, "jpg")} alt="" loading="lazy" onError={() => setBroken(true)} />
      )}
      <span className="tv-vguide-thumb-play" aria-hidden="true">
        <Play size={11} />
      </span>
    </span>
  );
}

/** "m:ss" of a time in seconds; "0:00" for a time not known yet. */
export function clockText(seconds: number): string {
  const whole = Number.isFinite(seconds) && seconds > 0 ? Math.floor(seconds) : 0;
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, "0")}`;
}

/**
 * The player's own three controls: play or pause, the position, and captions. The engine's built-in
 * controls took eight Tab stops, most without a visible focus ring; these take three and show it.
 */
function PlayerControls({
  video,
  chapterKey,
  captions,
  onCaptions,
}: {
  video: RefObject<HTMLVideoElement | null>;
  chapterKey: string;
  captions: boolean;
  onCaptions(on: boolean): void;
}) {
  const [playing, setPlaying] = useState(false);
  const [time, setTime] = useState(0);
  const [duration, setDuration] = useState(0);
  useEffect(() => {
    const element = video.current;
    if (!element) return;
    const sync = () => {
      setPlaying(!element.paused && !element.ended);
      setTime(element.currentTime);
      setDuration(Number.isFinite(element.duration) ? element.duration : 0);
    };
    sync();
    const events = ["play", "pause", "ended", "timeupdate", "durationchange", "loadedmetadata"];
    events.forEach((name) => element.addEventListener(name, sync));
    return () => events.forEach((name) => element.removeEventListener(name, sync));
    // A new chapter is a new video element.
  }, [video, chapterKey]);

  function toggle() {
    const element = video.current;
    if (!element) return;
    if (element.paused || element.ended) element.play()?.catch(() => {});
    else element.pause();
  }

  return (
    <div className="tv-vguide-controls">
      <button type="button" className="tv-btn tv-btn-icon tv-btn-sm" aria-label={playing ? "Pause" : "Play"} onClick={toggle}>
        {playing ? <Pause size={16} aria-hidden="true" /> : <Play size={16} aria-hidden="true" />}
      </button>
      <input
        type="range"
        className="tv-vguide-seek"
        aria-label="Position in the video"
        aria-valuetext={`${clockText(time)} of ${clockText(duration)}`}
        min={0}
        max={Math.max(duration, 0)}
        step={1}
        value={Math.min(time, duration)}
        onChange={(event) => {
          if (video.current) video.current.currentTime = Number(event.target.value);
        }}
      />
      <span className="tv-vguide-clock" aria-hidden="true">
        {clockText(time)} / {clockText(duration)}
      </span>
      <button
        type="button"
        className="tv-btn tv-btn-icon tv-btn-sm"
        aria-label="Captions"
        aria-pressed={captions}
        onClick={() => onCaptions(!captions)}
      >
        {captions ? <Captions size={16} aria-hidden="true" /> : <CaptionsOff size={16} aria-hidden="true" />}
      </button>
    </div>
  );
}

export function VideoGuide({ first, autoplay = false, inModal = false }: VideoGuideProps) {
  const [current, setCurrent] = useState<ChapterId>(() => firstChapter(first));
  const [failed, setFailed] = useState<ReadonlyMap<ChapterId, VideoFailure>>(() => new Map());
  const video = useRef<HTMLVideoElement>(null);
  const timers = useRef<number[]>([]);

  const index = CHAPTERS.findIndex((chapter) => chapter.id === current);
  const chapter = CHAPTERS[index];

  function playSoon(delay: number) {
    const timer = window.setTimeout(() => {
      // A refusal (a browser that blocks playing with sound) is left to the user's own press on play.
      video.current?.play()?.catch(() => {});
    }, delay);
    timers.current.push(timer);
  }

  useEffect(() => {
    if (autoplay) playSoon(AUTOPLAY_DELAY_MS);
    const pending = timers.current;
    return () => pending.forEach((timer) => window.clearTimeout(timer));
    // Only when the guide is first shown.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // Captions are on by default. WebKit leaves a `default` track off when the captions are in the
  // system's own language, so the track is set by hand as each chapter's video arrives.
  const [captions, setCaptions] = useState(true);
  function showCaptions() {
    const track = video.current?.textTracks?.[0];
    const mode = captions ? "showing" : "hidden";
    if (track && track.mode !== mode) track.mode = mode;
  }

  useEffect(showCaptions, [current, captions]);

  function choose(id: ChapterId) {
    setCurrent(id);
    playSoon(CHOOSE_PLAY_DELAY_MS);
  }

  function onEnded() {
    const next = CHAPTERS[index + 1];
    if (next) choose(next.id);
  }

  function markFailed(fromSource: boolean) {
    const why = videoFailure(video.current, fromSource);
    setFailed((before) => (before.has(current) ? before : new Map(before).set(current, why)));
  }

  const failure = failed.get(current);

  return (
    <section className={inModal ? "tv-vguide in-modal" : "tv-vguide"} aria-label="Video guides">
      <div className="tv-vguide-main">
        <div className="tv-vguide-frame" data-chapter={current}>
          {failure ? (
            <div className="tv-vguide-failed" role="status">
              <CirclePlay size={44} aria-hidden="true" />
              <b>{FAILURE_TEXT[failure].title}</b>
              <p>{FAILURE_TEXT[failure].line}</p>
            </div>
          ) : (
            <video
              key={current}
              ref={video}
              preload="metadata"
              playsInline
              crossOrigin="anonymous"
              poster={chapterFile(current, "jpg")}
              onEnded={onEnded}
              onError={() => markFailed(false)}
              onLoadedMetadata={showCaptions}
            >
              <source src={chapterFile(current, "webm")} type={VIDEO_TYPE} onError={() => markFailed(true)} />
              <track kind="captions" srcLang="en" label="English" src={chapterFile(current, "vtt")} default />
            </video>
          )}
        </div>
        {!failure && <PlayerControls video={video} chapterKey={current} captions={captions} onCaptions={setCaptions} />}
        <div className="tv-vguide-caption">
          <span className="tv-vguide-badge">
            Chapter {index + 1} of {CHAPTERS.length}
          </span>
          <h3>{chapter.title}</h3>
          <p>{chapter.line}</p>
        </div>
      </div>

      <ol className="tv-vguide-list" aria-label="Chapters">
        {CHAPTERS.map((item, i) => (
          <li key={item.id}>
            <button
              type="button"
              className={item.id === current ? "tv-vguide-item active" : "tv-vguide-item"}
              aria-current={item.id === current ? "true" : undefined}
              data-chapter={item.id}
              onClick={() => choose(item.id)}
            >
              <ChapterPicture id={item.id} icon={item.icon} />
              <span className="tv-vguide-item-text">
                <b>
                  {i + 1}. {item.title}
                </b>
                <span>{item.line}</span>
                <span className="tv-vguide-length">{item.length}</span>
              </span>
            </button>
          </li>
        ))}
      </ol>
    </section>
  );
}
