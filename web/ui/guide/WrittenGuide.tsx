// The written step-by-step guide: a table of contents that stays in view, one card per step with its
// pictures and numbered points, and the closing tips. Pictures open large in a lightbox.

import { Check, Lightbulb } from "lucide-react";
import { useEffect, useState, type MouseEvent } from "react";
import { NARROW_PICTURES, STEPS, TIPS, pictureAddress, type Picture, type Point } from "./content";
import "./guide.css";

function Points({ points }: { points: readonly Point[] }) {
  return (
    <ol className="tv-wguide-points">
      {points.map((point, i) => (
        <li key={point.title}>
          <span className="tv-wguide-num" aria-hidden="true">
            {i + 1}
          </span>
          <div>
            <b>{point.title}</b>
            <p>{point.text}</p>
          </div>
        </li>
      ))}
    </ol>
  );
}

function Lightbox({ picture, onClose }: { picture: Picture; onClose(): void }) {
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose]);
  return (
    <div className="tv-lightbox" role="dialog" aria-modal="true" aria-label={picture.alt} onClick={onClose}>
      <img src={pictureAddress(picture.name)} alt={picture.alt} />
    </div>
  );
}

function StepPicture({ picture, onOpen }: { picture: Picture; onOpen(picture: Picture): void }) {
  return (
    <button type="button" className="tv-wguide-shot" title="Click to enlarge" onClick={() => onOpen(picture)}>
      <img src={pictureAddress(picture.name)} alt={picture.alt} loading="lazy" />
    </button>
  );
}

/** A picture with its points: beside each other for narrow pictures and second pictures, else stacked. */
function PictureBlock({ picture, beside, onOpen }: { picture: Picture; beside: boolean; onOpen(picture: Picture): void }) {
  return (
    <div className={beside ? "tv-wguide-block beside" : "tv-wguide-block across"} data-picture={picture.name}>
      <StepPicture picture={picture} onOpen={onOpen} />
      <Points points={picture.points} />
    </div>
  );
}

export function WrittenGuide() {
  const [enlarged, setEnlarged] = useState<Picture | null>(null);

  function jump(event: MouseEvent<HTMLAnchorElement>, id: string) {
    const target = document.getElementById(id);
    if (!target) return;
    event.preventDefault();
    target.scrollIntoView({ behavior: "smooth", block: "start" });
  }

  return (
    <div className="tv-wguide">
      <nav className="tv-wguide-toc" aria-label="Guide sections">
        <span className="tv-wguide-toc-label">In this guide</span>
        {STEPS.map((step, i) => (
          <a key={step.id} href={`#${step.id}`} onClick={(event) => jump(event, step.id)}>
            <span className="tv-wguide-toc-badge">{i + 1}</span>
            {step.title}
          </a>
        ))}
        <a href="#tips" onClick={(event) => jump(event, "tips")}>
          <span className="tv-wguide-toc-badge">
            <Check size={12} aria-hidden="true" />
          </span>
          Tips
        </a>
      </nav>

      <div className="tv-wguide-steps">
        {STEPS.map((step, i) => {
          const Icon = step.icon;
          return (
            <article key={step.id} id={step.id} className="tv-card tv-wguide-step" aria-labelledby={`${step.id}-title`}>
              <span className="tv-wguide-step-badge">Step {i + 1}</span>
              <div className="tv-wguide-step-head">
                <h3 id={`${step.id}-title`}>
                  <Icon size={20} aria-hidden="true" /> {step.title}
                </h3>
                {step.time ? <span className="tv-pill">{step.time}</span> : null}
              </div>
              <p className="tv-wguide-intro">{step.intro}</p>
              {step.picture ? (
                <PictureBlock picture={step.picture} beside={NARROW_PICTURES.has(step.picture.name)} onOpen={setEnlarged} />
              ) : null}
              {step.second ? <PictureBlock picture={step.second} beside onOpen={setEnlarged} /> : null}
              {step.points ? <Points points={step.points} /> : null}
              {step.tips ? (
                <ul className="tv-wguide-tips">
                  {step.tips.map((tip) => (
                    <li key={tip}>
                      <Check size={16} aria-hidden="true" className="tv-wguide-check" />
                      <span>{tip}</span>
                    </li>
                  ))}
                </ul>
              ) : null}
            </article>
          );
        })}

        <article id="tips" className="tv-card tv-card-accent tv-wguide-step" aria-labelledby="tips-title">
          <h3 id="tips-title">
            <Lightbulb size={20} aria-hidden="true" /> Tips for a great interview
          </h3>
          <ul className="tv-wguide-great">
            {TIPS.map(({ icon: Icon, title, text }) => (
              <li key={title}>
                <Icon size={18} aria-hidden="true" />
                <div>
                  <b>{title}</b>
                  <p>{text}</p>
                </div>
              </li>
            ))}
          </ul>
        </article>
      </div>

      {enlarged ? <Lightbox picture={enlarged} onClose={() => setEnlarged(null)} /> : null}
    </div>
  );
}
