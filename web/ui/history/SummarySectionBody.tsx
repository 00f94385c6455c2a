import type { SummarySection } from "./summaryText";

/** A summary section's paragraphs and its list, as both the history list and the summary page show them. */
export function SummarySectionBody({ section }: { section: SummarySection }) {
  return (
    <>
      {section.paragraphs.map((paragraph, p) => (
        <p key={p}>{paragraph}</p>
      ))}
      {section.items.length > 0 ? (
        <ul>
          {section.items.map((item, i) => (
            <li key={i}>{item}</li>
          ))}
        </ul>
      ) : null}
    </>
  );
}
