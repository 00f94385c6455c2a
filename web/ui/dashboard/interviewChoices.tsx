// The choices an interview is set up with, as the options of a select: the new-interview form and the
// defaults in Settings offer the same ones.

import { InterviewLanguages } from "./languages";

export function LanguageOptions() {
  return (
    <>
      {InterviewLanguages.map((language) => (
        <option key={language.code} value={language.code}>
          {language.name}
        </option>
      ))}
    </>
  );
}

export function InterviewTypeOptions() {
  return (
    <>
      <option value="non-coding">Behavioural and general</option>
      <option value="coding">Coding and technical</option>
    </>
  );
}
