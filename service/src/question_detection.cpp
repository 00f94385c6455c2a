#include "question_detection.h"

#include <algorithm>
#include <initializer_list>
#include <set>

namespace tv {

namespace {

using Words = std::vector<std::string>;
using WordSet = std::set<std::string, std::less<>>;

// Lower case for ASCII and for the Latin-1 capitals (UTF-8 C3 80..9E, but not the sign ×).
std::string fold(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if (c == 0xC3 && i + 1 < text.size()) {
      auto d = static_cast<unsigned char>(text[i + 1]);
      out.push_back(static_cast<char>(c));
      out.push_back(static_cast<char>(d >= 0x80 && d <= 0x9E && d != 0x97 ? d + 0x20 : d));
      ++i;
    } else if (text.substr(i, 3) == "\xE2\x80\x99" || text.substr(i, 3) == "\xE2\x80\x98") {
      out.push_back('\'');  // typographic apostrophes
      i += 2;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

bool word_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c >= 0x80 || c == '+' || c == '#';
}

Words tokens_of(std::string_view folded) {
  Words out;
  std::string cur;
  for (std::size_t i = 0; i < folded.size(); ++i) {
    auto c = static_cast<unsigned char>(folded[i]);
    bool inner_joiner = (c == '\'' || c == '-') && !cur.empty() && i + 1 < folded.size() &&
                        word_char(static_cast<unsigned char>(folded[i + 1]));
    // "¿" and "¡" (C2 BF, C2 A1) are punctuation, not letters.
    if (c == 0xC2 && i + 1 < folded.size()) {
      auto d = static_cast<unsigned char>(folded[i + 1]);
      if (d == 0xBF || d == 0xA1 || d == 0xAB || d == 0xBB || d == 0xA0) {
        if (!cur.empty()) out.push_back(std::move(cur)), cur.clear();
        ++i;
        continue;
      }
    }
    if (word_char(c) || inner_joiner) {
      cur.push_back(static_cast<char>(c));
    } else if (!cur.empty()) {
      out.push_back(std::move(cur));
      cur.clear();
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

struct Sentence {
  std::string text;  // folded
  bool asks = false; // ends with "?" or opens with "¿"
};

// Splits at . ! ? ; and line breaks. "e.g." and decimal points do not end a sentence.
std::vector<Sentence> split_sentences(const std::string &folded) {
  std::vector<Sentence> out;
  std::string cur;
  bool opened_with_inverted = false;
  auto flush = [&](bool asks) {
    bool any = std::any_of(cur.begin(), cur.end(), [](char c) { return word_char(static_cast<unsigned char>(c)); });
    if (any) out.push_back({cur, asks || opened_with_inverted});
    cur.clear();
    opened_with_inverted = false;
  };
  for (std::size_t i = 0; i < folded.size(); ++i) {
    char c = folded[i];
    if (folded.compare(i, 2, "\xC2\xBF") == 0) opened_with_inverted = true;
    if (c == '\n' || c == '\r') {
      flush(false);
      continue;
    }
    cur.push_back(c);
    bool end = c == '?' || c == '!' || c == ';' ||
               (c == '.' && (i + 1 == folded.size() || folded[i + 1] == ' ' || folded[i + 1] == '\n'));
    if (c == '.' && (cur.ends_with("e.g.") || cur.ends_with("i.e.") || cur.ends_with("etc."))) end = false;
    if (end) flush(c == '?');
  }
  flush(false);
  return out;
}

bool in(const WordSet &set, std::string_view w) { return set.find(w) != set.end(); }

bool starts_with_words(const Words &w, std::size_t at, std::initializer_list<std::string_view> phrase) {
  std::size_t k = at;
  for (auto p : phrase) {
    if (k >= w.size() || w[k] != p) return false;
    ++k;
  }
  return true;
}

bool contains_phrase(const Words &w, std::initializer_list<std::string_view> phrase) {
  for (std::size_t i = 0; i < w.size(); ++i)
    if (starts_with_words(w, i, phrase)) return true;
  return false;
}

// Words that carry no content at the start of a clause in speech ("so", "okay", "thanks").
const WordSet &discourse_markers() {
  static const WordSet s = {
      "so", "okay", "ok", "oké", "and", "now", "well", "alright", "right", "um", "uh", "er", "erm", "hmm", "hm", "then",
      "next", "great", "good", "cool", "thanks", "perfect", "yeah", "yes", "sure", "fine", "nice", "also", "but",
      "oh", "actually", "anyway", "interesting", "understood", "hi", "hello", "hey", "sorry", "question", "gut",
      "danke", "also", "und", "jetzt", "dann", "prima", "super", "goed", "dus", "en", "nou", "dank", "bedankt",
      "d'accord", "merci", "bon", "alors", "donc", "et", "bien", "parfait", "ok", "bene", "allora", "quindi", "e",
      "perfetto", "grazie", "bom", "então", "certo", "obrigado", "obrigada", "ótimo", "bueno", "vale", "pues",
      "entonces", "y", "gracias", "perfecto", "genial", "vielen", "dank"};
  return s;
}

// Auxiliaries and modal verbs that open yes/no questions and follow question words.
const WordSet &english_auxiliaries() {
  static const WordSet s = {
      "is", "are", "was", "were", "do", "does", "did", "have", "has", "had", "can", "could", "would", "will",
      "should", "shall", "may", "might", "must", "isn't", "aren't", "wasn't", "weren't", "don't", "doesn't",
      "didn't", "haven't", "hasn't", "can't", "couldn't", "wouldn't", "won't", "shouldn't", "am"};
  return s;
}

// Subjects that follow an auxiliary in an English yes/no question.
const WordSet &english_subjects() {
  static const WordSet s = {"you", "there", "that", "this", "it", "your", "they", "he", "she", "the", "these",
                            "those", "anyone", "anybody", "someone", "any"};
  return s;
}

// Personal pronouns that, right after a question word, make it the start of a statement
// ("What I did was ...", "Wie Sie wissen ...", "Ce que nous ...", "Como eu disse ...").
const WordSet &statement_pronouns() {
  static const WordSet s = {
      "i", "i'm", "i've", "i'd", "i'll", "we", "we're", "we've", "we'd", "we'll", "you", "you're", "you've",
      "you'd", "you'll", "they", "they're", "they've", "he", "she", "it", "it's", "ich", "wir", "er", "es", "man",
      "sie", "du", "ik", "we", "wij", "je", "jij", "u", "ze", "zij", "hij", "het", "nous", "vous", "on", "il",
      "elle", "ils", "elles", "tu", "j'ai", "eu", "nós", "yo", "nosotros", "io", "noi"};
  return s;
}

// Question words of the seven interview languages. Conjunctions that share a spelling with a
// question word and mostly start statements ("cuando", "donde", "porque") are left out.
const WordSet &question_words() {
  static const WordSet s = {
      // English
      "what", "why", "how", "when", "where", "who", "which", "whose", "whom", "what's", "how's", "where's",
      "who's", "when's", "why's", "what're", "how'd", "what'd", "why'd", "where'd", "who'd",
      // German
      "warum", "wieso", "weshalb", "wie", "wann", "wo", "wer", "was", "welche", "welcher", "welches", "welchen",
      "welchem", "woher", "wohin", "womit", "wofür", "worauf", "woran", "worüber", "wieviel", "wieviele",
      // Dutch
      "waarom", "hoe", "wanneer", "waar", "wat", "welke", "welk", "hoeveel", "waarmee", "waarover", "waaraan",
      // French
      "pourquoi", "comment", "quand", "où", "quel", "quelle", "quels", "quelles", "qui", "quoi", "combien",
      "lequel", "laquelle", "qu'est-ce",
      // Italian
      "perché", "perchè", "come", "cosa", "quale", "quali", "quando", "dove", "chi", "quanto", "quanti", "quanta",
      "quante",
      // Portuguese
      "qual", "quais", "como", "onde", "quem", "quantos", "quantas", "porquê",
      // Spanish
      "qué", "cuál", "cuáles", "cual", "cuales", "cómo", "cuándo", "dónde", "quién", "quiénes", "cuánto", "cuántos",
      "cuánta", "cuántas", "cuanto", "cuantos"};
  return s;
}

// Verbs that, first in a clause, ask for something ("Describe ...", "Erzählen Sie ...", "Vertel eens ...").
const WordSet &request_verbs() {
  static const WordSet s = {
      "describe", "explain", "define", "compare", "implement", "design", "solve", "imagine", "suppose", "elaborate",
      "clarify", "summarise", "summarize", "outline", "sketch", "estimate", "calculate", "contrast",
      "beschrijf", "vertel", "noem", "geef", "leg",
      "décrivez", "expliquez", "parlez-moi", "dites-moi", "racontez-moi", "expliquez-moi", "décris", "explique-moi",
      "présentez-vous", "citez", "donnez-moi",
      "raccontami", "parlami", "descrivi", "descriva", "spiegami", "spiega", "spieghi", "racconti", "parli",
      "fale", "fala", "conte", "conte-me", "descreva", "explique", "explica", "diga",
      "háblame", "hablame", "cuéntame", "cuentame", "explícame", "dime", "describa", "descríbeme"};
  return s;
}

// Modal verbs of the Romance languages that open a request or a yes/no question ("Puoi ...", "Pode ...").
const WordSet &romance_modals() {
  static const WordSet s = {"può", "puoi", "potrebbe", "potresti", "pode", "poderia", "podes", "puedes", "puede",
                            "podrías", "podría", "pouvez-vous", "pourriez-vous", "peux-tu", "pourrais-tu"};
  return s;
}

// Words that cannot be the verb of a verb-first question (German and Dutch put the verb first in
// yes/no questions: "Haben Sie ...", "Heeft u ...").
const WordSet &not_verbs() {
  static const WordSet s = {
      "dann", "also", "jetzt", "hier", "heute", "da", "dort", "so", "und", "aber", "denn", "wenn", "als", "dass",
      "weil", "ob", "danke", "bitte", "ja", "nein", "gut", "nu", "dan", "toen", "daar", "dus", "en", "maar", "want",
      "omdat", "ook", "zoals", "bedankt", "dank", "ja", "nee", "goed", "misschien", "vielleicht", "natürlich",
      "zo", "nou", "straks", "morgen", "gisteren", "gestern", "vorhin", "eerst", "zuerst",
      // prepositions: "Bedankt voor je tijd", "Danke für Ihre Zeit"
      "voor", "für", "met", "mit", "van", "von", "bij", "bei", "in", "op", "auf", "aan", "an", "om", "um", "zu",
      "naar", "nach", "over", "über", "uit", "aus", "door", "durch", "zonder", "ohne", "tot", "bis", "vor", "zum",
      "zur", "dem", "den", "der", "die", "das", "de", "het", "een", "ein", "eine", "einen",
      // French conjunctions before "je": "Comme je disais ...", "Mais je pense ..."
      "comme", "mais", "puis", "si", "car", "ou", "aussi", "ensuite", "après", "avant", "depuis", "maintenant",
      "lorsque", "parce", "que", "quand"};
  return s;
}

// German and Dutch pronouns of address that follow the verb in a verb-first question.
const WordSet &inverted_pronouns() {
  static const WordSet s = {"sie", "du", "ihr", "u", "je", "jij", "jullie"};
  return s;
}

bool is_wh_statement_idiom(const Words &w, std::size_t i) {
  // "Wie gesagt", "Come dicevo", "Como te decía": "as I said", not "how".
  static const WordSet said = {"gesagt", "besprochen", "erwähnt", "gezegd", "besproken", "dicevo", "detto",
                               "dicevamo", "accennato", "anticipato", "decía", "dije", "dijimos", "decíamos",
                               "comenté", "disse", "falei", "dissemos", "falamos", "sabes", "sai", "sapete",
                               "sabe", "sa"};
  if (i + 1 < w.size() && in(said, w[i + 1])) return true;
  if (i + 2 < w.size() && (w[i + 1] == "te" || w[i + 1] == "ya" || w[i + 1] == "já" || w[i + 1] == "ho" ||
                           w[i + 1] == "eu" || w[i + 1] == "ti" || w[i + 1] == "le") &&
      in(said, w[i + 2]))
    return true;
  return false;
}

// A clause that starts at w[i] with a question word.
bool wh_clause_asks(const Words &w, std::size_t i) {
  const std::string &wh = w[i];
  std::size_t rest = w.size() - i - 1;
  if (is_wh_statement_idiom(w, i)) return false;
  if (rest == 0) return true;  // "Why" on its own, as a follow-up
  const std::string &next = w[i + 1];
  // Exclamations: "What a journey", "How interesting".
  if ((wh == "what" || wh == "was" || wh == "wat" || wh == "quel" || wh == "quelle" || wh == "che" || wh == "qué") &&
      (next == "a" || next == "an" || next == "für" || next == "een"))
    return wh == "was" && next == "für";  // "Was für ein ..." asks
  if (wh == "how" && rest == 1 && next != "so" && next != "come" && next != "come?") return false;
  if (wh == "why" && next == "not") return false;
  // "Why don't I start by ...", "Why don't we take a break": a suggestion.
  if (wh == "why" && next == "don't" && rest >= 2 && (w[i + 2] == "i" || w[i + 2] == "we")) return false;
  // "What that means is ...", "Where this role sits is ...": the subject of a statement.
  if ((next == "this" || next == "that" || next == "our" || next == "my") && wh != "was") {
    for (std::size_t k = i + 3; k < w.size(); ++k)
      if ((w[k] == "is" || w[k] == "was") && !in(english_auxiliaries(), w[k - 1])) return false;
  }
  if ((wh == "who" || wh == "wer") && (next == "knows" || next == "cares" || next == "weiß")) return false;
  // Relative "which": "Which is exactly why we're hiring."
  if (wh == "which" && (next == "is" || next == "was" || next == "means") && rest >= 2 &&
      (w[i + 2] == "why" || w[i + 2] == "exactly" || w[i + 2] == "what" || w[i + 2] == "how" || w[i + 2] == "the" ||
       w[i + 2] == "great" || w[i + 2] == "good" || next == "means"))
    return false;
  // "What the role involves is ...", "How long the process takes depends ...", "When the shift starts we
  // ...": a determiner or quantifier where a question has its auxiliary starts a statement.
  static const WordSet determiners = {"the", "a", "an", "our", "my", "this", "these", "those", "most", "some", "all",
                                      "his", "her", "their", "its", "every", "each"};
  static const WordSet how_adverbs = {"many", "much", "long", "often", "far", "big", "soon", "quickly"};
  static const WordSet english_wh = {"what", "why", "how", "when", "where", "who", "which", "what's", "how's",
                                     "where's", "who's", "when's"};
  if (in(english_wh, wh)) {
    std::size_t k = i + 1;
    bool how_much = wh == "how" && k < w.size() && in(how_adverbs, w[k]);
    if (how_much) ++k;
    bool contracted = wh.ends_with("'s");  // "what's" holds its verb
    // Recognisers often drop the "'s" of "what's the difference between ...": that is no statement.
    if (wh == "what" && k + 2 < w.size() && w[k] == "the" && w[k + 1] == "difference" && w[k + 2] == "between")
      return true;
    if (!contracted && w.size() - i >= 5 && k < w.size() && in(determiners, w[k]) &&
        !(wh == "what" && (w[k] == "a" || w[k] == "an")))
      return false;
    if (how_much) return true;  // "How many people were on your team"
    // A pseudo-cleft: no auxiliary or "you" right after the question word, and a verb such as "is"
    // further on ("What's nice about the team is that ...", "What happens next is ...").
    static const WordSet later_copulas = {"is", "was", "are", "were", "depends", "means"};
    bool aux_next = k < w.size() && (in(english_auxiliaries(), w[k]) || w[k] == "you" || w[k] == "your" ||
                                      w[k] == "you've" || w[k] == "you'd" || w[k] == "you're");
    // "Who else was involved" is a passive question, not a cleft; "what time the interview is" ends on it.
    if (!aux_next)
      for (std::size_t j = k + 1; j < w.size(); ++j) {
        if (!in(later_copulas, w[j])) continue;
        if (j + 1 == w.size()) return false;
        const std::string &after = w[j + 1];
        bool passive = after.size() > 3 && (after.ends_with("ed") || after.ends_with("en"));
        static const WordSet pronoun_subjects = {"you", "it", "they", "he", "she", "there", "this", "that", "your", "i", "we"};
        // "... is that nobody works weekends": "that" opens what the cleft says.
        bool that_clause = after == "that" && j + 3 < w.size();
        if ((!in(pronoun_subjects, after) || that_clause) && !passive) return false;
      }
  }
  // A pronoun right after the question word starts a statement: "What I did was ...". Portuguese
  // and Spanish put "você"/"usted" there in real questions, so those are not in the list.
  static const WordSet romance_pronouns = {"eu", "nós", "yo", "nosotros", "io", "noi"};
  static const WordSet romance_wh = {"perché", "perchè", "come", "cosa", "quale", "quali", "quando", "dove", "chi",
                                     "quanto", "quanti", "quanta", "quante", "qual", "quais", "como", "onde", "quem",
                                     "quantos", "quantas", "porquê", "qué", "cuál", "cuáles", "cual", "cuales",
                                     "cómo", "cuándo", "dónde", "quién", "quiénes", "cuánto", "cuántos", "cuánta",
                                     "cuántas", "cuanto", "cuantos"};
  if (in(romance_wh, wh)) return !in(romance_pronouns, next);
  if (in(statement_pronouns(), next)) return false;
  // German word order after a question word puts the verb second: "Was wir suchen, ist ..." has
  // the pronoun second and was caught above.
  return true;
}

// A clause that starts at w[i] and asks without a question word.
bool clause_asks(const Words &w, std::size_t i) {
  if (i >= w.size()) return false;
  const std::string &first = w[i];
  std::size_t rest = w.size() - i - 1;
  auto at = [&](std::size_t k) -> const std::string & {
    static const std::string none;
    return i + k < w.size() ? w[i + k] : none;
  };

  // English "Was it ..." before German "Was ...".
  if (first == "was" && in(english_subjects(), at(1))) return true;
  if (in(question_words(), first)) return wh_clause_asks(w, i);
  if (first == "por" && (at(1) == "qué" || at(1) == "que")) return true;   // Spanish, Portuguese "why"
  if (first == "o" && at(1) == "que") return true;                          // Portuguese "what"
  if (first == "che" && (at(1) == "cosa" || at(1) == "tipo")) return true;  // Italian "what"
  if (first == "est-ce" || first == "qu'est-ce") return true;              // French "est-ce que"

  // English yes/no questions: "Do you ...", "Is there ...", "Could I ask ...".
  if (in(english_auxiliaries(), first) && rest >= 1) {
    if (in(english_subjects(), at(1))) return true;
    if ((at(1) == "i" || at(1) == "we") && (at(2) == "ask" || contains_phrase(w, {"you"}))) return true;
    return false;
  }
  // Requests: "Tell me about ...", "Walk me through ...", "Give me an example ...".
  if ((first == "tell" || first == "walk" || first == "talk" || first == "take" || first == "run") &&
      (at(1) == "me" || at(1) == "us"))
    return true;
  if (first == "give" && (at(1) == "me" || at(1) == "us")) return true;
  if (first == "share" && (at(1) == "an" || at(1) == "a" || at(1) == "your" || at(1) == "with" || at(1) == "one" ||
                           at(1) == "some"))
    return true;
  if ((first == "name" || first == "list") && (at(1) == "a" || at(1) == "one" || at(1) == "two" ||
                                               at(1) == "three" || at(1) == "some" || at(1) == "the" || at(1) == "your"))
    return true;
  if (first == "write" && (at(1) == "a" || at(1) == "an" || at(1) == "me" || at(1) == "some" || at(1) == "code" ||
                           at(1) == "the" || at(1) == "down"))
    return true;
  if ((first == "say" || first == "go") && (at(1) == "more" || at(1) == "a" || at(1) == "deeper")) return true;
  if (first == "any" && (at(1) == "questions" || at(1) == "thoughts")) return true;
  if (in(request_verbs(), first)) return rest >= 1;
  // "explain the ..." heard as "explained the ...": the d runs into "the". Only first in the line, where a
  // statement would have its subject.
  if (i == 0 && (first == "explained" || first == "described") &&
      (at(1) == "the" || at(1) == "a" || at(1) == "an" || at(1) == "how" || at(1) == "what" || at(1) == "why"))
    return true;
  if (in(romance_modals(), first)) return rest >= 1;
  // Italian "Ha mai ...", "Hai mai ...", Portuguese "Você já ...": "have you ever".
  if ((first == "ha" || first == "hai" || first == "avete") && at(1) == "mai") return true;
  if ((first == "você" || first == "vocês") && at(1) == "já") return true;
  if ((first == "mi" || first == "me") &&
      (at(1) == "parli" || at(1) == "racconti" || at(1) == "spieghi" || at(1) == "descriva" || at(1) == "conte" ||
       at(1) == "fale" || at(1) == "explique" || at(1) == "cuentas" || at(1) == "cuente" || at(1) == "hablas"))
    return true;

  // French inversion: "Avez-vous ...", "Pouvez-vous ...", "A-t-il ...".
  for (std::string_view suffix : {"-vous", "-tu", "-t-il", "-t-elle", "-il", "-elle", "-on", "-nous"})
    if (first.size() > suffix.size() && first.ends_with(suffix)) return true;

  // German and Dutch verb-first questions and formal requests: "Haben Sie ...", "Heb je ...". After
  // an adverb that takes the first place the verb comes second in a statement too ("Dann haben Sie
  // bei Siemens gearbeitet").
  static const WordSet first_place_adverbs = {"dann", "jetzt", "also", "dus", "so", "nu", "dan", "toen", "hier",
                                              "da", "daar", "heute", "vandaag", "danach", "daarna"};
  bool verb_may_lead = i == 0 || !in(first_place_adverbs, w[i - 1]);
  if (rest >= 1 && verb_may_lead && in(inverted_pronouns(), at(1)) && !in(not_verbs(), first) &&
      !in(statement_pronouns(), first) && !in(discourse_markers(), first) && first.size() > 2)
    return true;
  return false;
}

// Phrases that ask the candidate something while stating it ("I'd like to hear ...", "Ich würde gern wissen ...").
bool indirect_question(const Words &w) {
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (starts_with_words(w, i, {"i'd", "like", "to"}) || starts_with_words(w, i, {"i", "would", "like", "to"}) ||
        starts_with_words(w, i, {"i'd", "love", "to"}) || starts_with_words(w, i, {"i", "want", "to"})) {
      std::size_t v = i + (w[i] == "i" ? 3 : 3);
      if (v < w.size() && (w[v] == "hear" || w[v] == "know" || w[v] == "understand" || w[v] == "learn" ||
                           w[v] == "ask" || w[v] == "get"))
        return true;
    }
    if (starts_with_words(w, i, {"i'm", "curious"}) || starts_with_words(w, i, {"i", "am", "curious"}) ||
        starts_with_words(w, i, {"help", "me", "understand"}) || starts_with_words(w, i, {"let's", "talk", "about"}))
      return true;
    // "I wonder ..." asks the candidate only when it is about them.
    if ((starts_with_words(w, i, {"i", "wonder"}) || starts_with_words(w, i, {"i", "was", "wondering"}) ||
         starts_with_words(w, i, {"i'm", "wondering"})) &&
        std::any_of(w.begin() + static_cast<std::ptrdiff_t>(i), w.end(),
                    [](const std::string &x) { return x == "you" || x == "your" || x == "you've" || x == "you'd"; }))
      return true;
    if (starts_with_words(w, i, {"würde", "gern", "wissen"}) || starts_with_words(w, i, {"würde", "gerne", "wissen"}) ||
        starts_with_words(w, i, {"mich", "würde", "interessieren"}) || starts_with_words(w, i, {"ben", "benieuwd"}) ||
        starts_with_words(w, i, {"vraag", "me", "af"}) || starts_with_words(w, i, {"j'aimerais", "savoir"}) ||
        starts_with_words(w, i, {"aimerais", "savoir"}) || starts_with_words(w, i, {"voudrais", "savoir"}) ||
        starts_with_words(w, i, {"gustaría", "saber"}) || starts_with_words(w, i, {"quisiera", "saber"}) ||
        starts_with_words(w, i, {"piacerebbe", "sapere"}) || starts_with_words(w, i, {"vorrei", "sapere"}) ||
        starts_with_words(w, i, {"gostaria", "de", "saber"}) || starts_with_words(w, i, {"queria", "saber"}))
      return true;
  }
  return false;
}

// Small talk about the call and the meeting itself: checks of sound and screen, greetings, asking
// leave to record or share. The candidate has nothing to answer there.
bool small_talk(const Words &all) {
  // Greetings and fillers in front do not change what the sentence is.
  static const WordSet lead = {"hi", "hello", "hey", "so", "and", "sorry", "okay", "ok", "well", "um", "uh",
                               "hallo", "bonjour", "salut", "ciao", "hola", "olá", "oi", "alright", "great",
                               "good", "morning", "afternoon", "there", "just", "quick", "quickly", "before",
                               "we", "start", "begin", "first"};
  std::size_t s = 0;
  while (s < all.size() && in(lead, all[s])) ++s;
  Words w(all.begin() + static_cast<std::ptrdiff_t>(s), all.end());
  if (w.empty()) return !all.empty();
  // Asking for a moment, leave to record, or to hear it again, even with a reason given after it.
  static const std::vector<std::vector<std::string_view>> moments = {
      {"one", "second"}, {"one", "moment"}, {"a", "second"}, {"a", "moment"}, {"bear", "with", "me"},
      {"mind", "if", "i", "record"}, {"okay", "if", "i", "record"}, {"repeat", "the", "last"}, {"repeat", "that"},
      {"say", "that", "again"}, {"sound", "okay"}, {"sound", "ok"}, {"on", "your", "end"}, {"hang", "on"}};
  if (w.size() <= 14)
    for (const auto &p : moments)
      for (std::size_t i = 0; i + p.size() <= w.size(); ++i) {
        bool match = true;
        for (std::size_t k = 0; k < p.size() && match; ++k) match = w[i + k] == p[k];
        // "a second example" is a question: the moment asked for ends the sentence or its clause.
        static const WordSet after = {"i'm", "i", "while", "please", "sorry", "let", "just", "my", "i'll", "we",
                                      "for", "there", "here", "the", "it's", "on", "if", "thanks", "okay", "ok"};
        std::size_t next = i + p.size();
        if (match && (next == w.size() || in(after, w[next]) || p.size() >= 3)) return true;
      }
  if (w.size() > 9) return false;
  static const std::vector<std::vector<std::string_view>> about_the_call = {
      {"hear", "me"}, {"hear", "us"}, {"hear", "you"}, {"see", "my", "screen"}, {"see", "the", "screen"},
      {"screen", "visible"}, {"still", "there"}, {"lose", "you"}, {"lost", "you"}, {"on", "mute"},
      {"you're", "muted"}, {"get", "started"}, {"ready", "to", "begin"}, {"ready", "to", "start"},
      {"record", "this"}, {"recording", "this"}, {"mind", "if", "i"}, {"okay", "if", "i"}, {"ok", "if", "i"},
      {"find", "the", "link"}, {"find", "us"}, {"share", "my", "screen"}, {"make", "sense"}, {"sound", "better"},
      {"audio", "better"}, {"good", "time"}, {"am", "i", "audible"}, {"you", "audible"}, {"see", "me"},
      {"how", "was", "your", "weekend"}, {"how", "was", "your", "week"}, {"how's", "your", "day"},
      {"how's", "your", "week"}, {"how", "is", "your", "week"}, {"how", "has", "your", "week"},
      {"how's", "your", "morning"}, {"how's", "your", "afternoon"}, {"how's", "the", "week"},
      {"how", "is", "your", "day"}, {"connection", "okay"}, {"break", "up"}, {"breaking", "up"},
      {"mich", "hören"}, {"mich", "gut", "hören"}, {"hören", "sie", "mich"}, {"hörst", "du", "mich"},
      {"meinen", "bildschirm"}, {"mij", "horen"}, {"mij", "goed", "horen"}, {"hoor", "je", "me"},
      {"hoort", "u", "mij"}, {"mijn", "scherm"}, {"m'entendez"}, {"m'entends"}, {"mon", "écran"},
      {"mi", "senti"}, {"mi", "sente"}, {"mi", "sentite"}, {"il", "mio", "schermo"}, {"me", "ouvindo"},
      {"me", "ouve"}, {"minha", "tela"}, {"me", "escuchas"}, {"me", "escucha"}, {"me", "oyes"}, {"me", "oye"},
      {"mi", "pantalla"},
      // Asking to hear it again, or for a moment: nothing to answer yet.
      {"repeat", "that"}, {"repeat", "the", "question"}, {"say", "that", "again"}, {"one", "second"},
      {"one", "moment"}, {"me", "a", "second"}, {"just", "a", "second"}, {"me", "a", "moment"},
      {"just", "a", "moment"}, {"bear", "with", "me"}, {"wiederholen"},
      {"herhalen"}, {"répéter"}, {"ripetere"}, {"repetir"}};
  for (const auto &p : about_the_call) {
    for (std::size_t i = 0; i + p.size() <= all.size(); ++i) {
      bool match = true;
      for (std::size_t k = 0; k < p.size() && match; ++k) match = all[i + k] == p[k];
      if (match) return true;
    }
  }
  // Greetings: only when they are (nearly) the whole sentence. "How are you finding the role so
  // far?" is a question; "How are you doing today?" is not.
  static const std::vector<std::vector<std::string_view>> greetings = {
      {"how", "are", "you"}, {"how're", "you"}, {"how", "are", "things"}, {"how's", "it", "going"},
      {"how", "is", "it", "going"}, {"how's", "everything"}, {"how", "have", "you", "been"},
      {"wie", "geht", "es", "ihnen"}, {"wie", "geht", "es", "dir"}, {"wie", "geht's"}, {"hoe", "gaat", "het"},
      {"comment", "allez-vous"}, {"comment", "vas-tu"}, {"comment", "ça", "va"}, {"ça", "va"}, {"come", "stai"},
      {"come", "sta"}, {"come", "va"}, {"tudo", "bem"}, {"como", "vai"}, {"como", "está"}, {"cómo", "estás"},
      {"cómo", "está"}, {"qué", "tal"}, {"como", "estás"}};
  // "Can you see it?" right after the interviewer shares something.
  if (w.size() <= 4 && (starts_with_words(w, 0, {"can", "you", "see"}) || starts_with_words(w, 0, {"do", "you", "see"})) &&
      (w.back() == "it" || w.back() == "this" || w.back() == "that" || w.back() == "everything"))
    return true;
  for (const auto &g : greetings) {
    bool match = g.size() <= w.size();
    for (std::size_t k = 0; k < g.size() && match; ++k) match = w[k] == g[k];
    if (match && w.size() <= g.size() + 3) return true;
  }
  return false;
}

// A "question" of fillers only: "Right?", "You know?", "Okay?", "Sorry?".
bool filler_only(const Words &w) {
  static const WordSet fillers = {"right", "okay", "ok", "yeah", "yes", "no", "eh", "huh", "you", "know", "alright",
                                  "hm", "hmm", "sorry", "pardon", "oui", "non", "ja", "nee", "nein", "sí", "sim",
                                  "né", "vero", "genau", "so"};
  return !w.empty() && w.size() <= 3 && std::all_of(w.begin(), w.end(), [](const std::string &x) { return in(fillers, x); });
}

// A statement closed by a tag that asks for confirmation: "you've used Kafka before, right", "you
// were leading that team, weren't you", "the notice period is a month, is that correct".
bool tag_question(const Words &w) {
  if (w.size() < 4) return false;
  const std::string &last = w.back();
  const std::string &before = w[w.size() - 2];
  static const WordSet confirm = {"right", "yeah", "correct", "yes", "true", "no"};
  static const WordSet not_a_tag = {"that's", "that", "is", "exactly", "all", "alright", "quite", "you're", "it's",
                                    "was", "very", "just", "turn", "left", "the", "a", "oh", "yeah", "okay", "ok"};
  static const WordSet negative_aux = {"isn't", "aren't", "wasn't", "weren't", "don't", "doesn't", "didn't", "haven't",
                                       "hasn't", "hadn't", "won't", "wouldn't", "can't", "couldn't", "shouldn't"};
  static const WordSet tag_subjects = {"you", "it", "they", "he", "she", "we", "i", "there", "that"};
  bool about_someone = std::any_of(w.begin(), w.end(), [](const std::string &x) {
    return x == "you" || x == "your" || x == "you've" || x == "you're" || x == "you'd" || x == "so" || x == "the" ||
           x == "that" || x == "it";
  });
  if (in(confirm, last) && !in(not_a_tag, before) && about_someone && last != "no") return true;
  if (in(negative_aux, before) && in(tag_subjects, last)) return true;
  if (w.size() >= 6) {
    std::size_t n = w.size();
    if ((w[n - 3] == "is" || w[n - 3] == "am") && (w[n - 2] == "that" || w[n - 2] == "i") &&
        (last == "right" || last == "correct" || last == "true"))
      return true;
    if (w[n - 2] == "i" && (last == "assume" || last == "guess" || last == "suppose" || last == "imagine" ||
                            last == "presume"))
      return about_someone;
    if (w[n - 3] == "i" && w[n - 2] == "take" && last == "it") return true;
  }
  return false;
}

// A statement closed by a check that the candidate agrees: "the role is three days a week in the office
// does that work for you", "it includes nights and weekends is that all right for you", "there's some
// travel is that okay". The check ends the line and holds only words of agreeing.
bool closing_check(const Words &w) {
  static const WordSet check_verbs = {"is", "does", "would", "will", "could"};
  static const WordSet check_heads = {"okay", "ok", "alright", "all", "fine", "work", "works", "suit", "sound",
                                      "possible", "doable", "manageable", "acceptable", "a", "an", "be", "going"};
  static const WordSet check_words = {"okay", "ok", "alright", "all", "right", "fine", "work", "works", "suit",
                                      "sound", "possible", "doable", "manageable", "acceptable", "a", "an", "problem",
                                      "issue", "for", "with", "you", "good", "be", "going", "to"};
  if (w.size() < 5) return false;
  for (std::size_t i = w.size() >= 8 ? w.size() - 8 : 1; i + 2 < w.size(); ++i) {
    if (!in(check_verbs, w[i]) || (w[i + 1] != "that" && w[i + 1] != "this" && w[i + 1] != "it")) continue;
    if (!in(check_heads, w[i + 2])) continue;
    if (std::all_of(w.begin() + static_cast<std::ptrdiff_t>(i + 2), w.end(),
                    [](const std::string &x) { return in(check_words, x); }))
      return true;
  }
  return false;
}

// A question that follows an opening clause ("moving on can you ...", "okay so the last technical one
// explain ...", "let's move on to something different what's your ..."): a request or a question
// start found after the opening, with nothing before it that makes it part of a statement.
bool asks_after_opening(const Words &w, bool cleft) {
  static const WordSet subordinators = {"if", "whether", "unless", "what", "how", "where", "when", "that", "which",
                                        "who", "as", "because", "than", "i", "we", "they", "he", "she", "you", "to",
                                        "will", "would", "didn't", "i'll", "we'll", "let", "let's", "i'd", "can't"};
  static const WordSet you_words = {"you", "your", "you've", "you'd", "you're"};
  static const WordSet clear_starts = {"so", "okay", "ok", "alright", "anyway", "now", "and"};
  for (std::size_t i = 1; i < w.size(); ++i) {
    const std::string &prev = w[i - 1];
    if (in(subordinators, prev)) continue;
    // In a sentence that opened as a statement, only a clear new start begins a question.
    if (cleft && !in(clear_starts, prev)) continue;
    // "can you", "have you", "would you" ...; "is you" and "was you" go on a statement.
    bool copula = w[i] == "am" || w[i] == "is" || w[i] == "was";
    if (in(english_auxiliaries(), w[i]) && i + 1 < w.size() && in(you_words, w[i + 1]) &&
        (!copula || in(clear_starts, prev)))
      return true;
    // "tell me", "walk us through" ...
    if ((w[i] == "tell" || w[i] == "walk" || w[i] == "talk" || w[i] == "take" || w[i] == "run" || w[i] == "give") &&
        i + 1 < w.size() && (w[i + 1] == "me" || w[i + 1] == "us"))
      return true;
    // "explain the ...", "describe how ..."
    static const WordSet object_start = {"the", "a", "an", "how", "what", "why", "your", "when", "where", "to", "one",
                                         "in", "this", "that", "some"};
    if ((w[i] == "explain" || w[i] == "describe" || w[i] == "define" || w[i] == "summarise" || w[i] == "summarize") &&
        i + 1 < w.size() && in(object_start, w[i + 1]))
      return true;
    // "what's your ...", "what was the hardest ...", "what makes a good one"; not a relative clause
    // ("someone who can ...") nor a reported question ("I can't remember who your referee was").
    static const WordSet reporting = {"know", "remember", "sure", "wonder", "see", "understand", "forget", "decide",
                                      "check", "find", "explain", "show", "is", "was", "about", "of", "at", "for",
                                      "on", "someone", "anyone", "people", "person", "one", "thing", "that's",
                                      "somebody", "anybody", "those", "ask", "asked", "idea", "matter", "exactly"};
    if (in(reporting, prev)) continue;
    if (in(question_words(), w[i]) && (w[i].size() > 3 || w[i] == "how" || w[i] == "why" || w[i] == "who") &&
        w[i] != "was" && w[i] != "come" && w[i] != "como" && w[i] != "qui" && w[i] != "wie" && w[i] != "wo" &&
        w[i] != "wat" && w[i] != "welk" && w[i] != "quando" && w[i] != "quanto")
      if (wh_clause_asks(w, i) && i + 2 < w.size() &&
          (in(english_auxiliaries(), w[i + 1]) || in(you_words, w[i + 1]) || w[i].ends_with("'s") ||
           w[i + 1] == "makes" || w[i + 1] == "made" || w[i + 1] == "happened" || w[i + 1] == "kind" ||
           w[i + 1] == "would"))
        return true;
  }
  return false;
}

// Indirect requests: "I'd be interested to know how ...", "maybe you could describe ...", "it would be
// great to hear ...", "I'm interested in how ...", "I'd appreciate it if you could ...".
bool indirect_request(const Words &w) {
  static const WordSet hedges = {"maybe", "perhaps"};
  static const WordSet request_verbs_en = {"talk", "tell", "walk", "describe", "explain", "give", "share", "summarise",
                                           "summarize", "run", "take", "say", "expand", "elaborate", "outline"};
  static const WordSet feelings = {"interested", "curious", "keen", "glad", "happy", "great", "good", "useful",
                                   "helpful", "nice", "interesting", "valuable", "love", "like", "want", "wanted",
                                   "help", "fascinated", "eager"};
  static const WordSet learning = {"hear", "know", "understand", "learn", "get"};
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (in(hedges, w[i]) && i + 1 < w.size() &&
        (in(request_verbs_en, w[i + 1]) ||
         (w[i + 1] == "you" && i + 2 < w.size() &&
          (w[i + 2] == "could" || w[i + 2] == "can" || w[i + 2] == "would" || w[i + 2] == "might"))))
      return true;
    // "... to hear/know/understand" after a feeling within three words.
    if (w[i] == "to" && i + 1 < w.size() && in(learning, w[i + 1]))
      for (std::size_t k = i >= 3 ? i - 3 : 0; k < i; ++k)
        if (in(feelings, w[k])) return true;
    if ((w[i] == "interested" || w[i] == "curious") && i + 1 < w.size() &&
        (w[i + 1] == "in" || w[i + 1] == "about") && i + 2 < w.size() &&
        (w[i + 2] == "how" || w[i + 2] == "what" || w[i + 2] == "why" || w[i + 2] == "your" || w[i + 2] == "hearing"))
      return true;
    if ((w[i] == "curious" || w[i] == "wondering") && i + 1 < w.size() &&
        (w[i + 1] == "how" || w[i + 1] == "what" || w[i + 1] == "why" || w[i + 1] == "whether" || w[i + 1] == "if"))
      return true;
    if (starts_with_words(w, i, {"if", "you", "could"}) && i + 3 < w.size() && in(request_verbs_en, w[i + 3]))
      return true;
    if (starts_with_words(w, i, {"talk", "to", "me", "about"}) || starts_with_words(w, i, {"talk", "to", "us", "about"}))
      return true;
  }
  return false;
}

bool sentence_asks(const Sentence &s) {
  Words w = tokens_of(s.text);
  if (w.empty() || small_talk(w) || filler_only(w)) return false;
  if (s.asks) return true;
  // Fillers in front say nothing: "um so uh what ...".
  static const WordSet fillers_in_front = {"um", "uh", "er", "erm", "hmm", "hm", "mm"};
  while (!w.empty() && in(fillers_in_front, w.front())) w.erase(w.begin());
  if (w.empty()) return false;
  // A question word or an auxiliary with its subject and nothing more is a fragment ("how", "was it");
  // "why", "how so", "such as" and "like what" ask for more.
  static const std::vector<std::vector<std::string_view>> whole_follow_ups = {
      {"why"}, {"how", "so"}, {"such", "as"}, {"like", "what"}, {"for", "example"}, {"for", "instance"},
      {"why", "not"}, {"in", "what", "way"}, {"meaning"}, {"and", "why"}, {"why", "is", "that"}, {"why", "was", "that"}};
  for (const auto &f : whole_follow_ups)
    if (f.size() == w.size() && std::equal(f.begin(), f.end(), w.begin())) return true;
  if (w.size() == 1 && in(question_words(), w[0])) return false;
  if (w.size() == 2 && in(english_auxiliaries(), w[0]) && in(english_subjects(), w[1])) return false;
  bool opens_as_statement = in(question_words(), w[0]) && !clause_asks(w, 0);
  if (tag_question(w) || closing_check(w) || indirect_request(w) || asks_after_opening(w, opens_as_statement))
    return true;
  // A sentence that opens as a statement with a question word ("what happens next is the recruiter
  // will ...") goes on as one: only a clear new start ("so", "okay") may begin a question after it.
  bool cleft = in(question_words(), w[0]) && !clause_asks(w, 0);
  static const WordSet clear_starts = {"so", "okay", "ok", "alright", "anyway", "now"};
  // No question mark (speech-to-text output often has none): look at the sentence's start, at every
  // clause that follows a discourse marker ("thanks for that so tell me ..."), and for phrases that
  // ask indirectly.
  for (std::size_t i = 0; i < w.size(); ++i) {
    bool clause_start = i == 0 || (in(discourse_markers(), w[i - 1]) && (!cleft || in(clear_starts, w[i - 1])));
    if (i > 0 && in(discourse_markers(), w[i])) continue;
    if (clause_start && clause_asks(w, i)) return true;
  }
  // A question word followed by an auxiliary and "you" asks wherever it stands: "we use AWS a lot
  // how comfortable are you with it".
  for (std::size_t i = 0; i + 2 < w.size(); ++i) {
    if (!in(question_words(), w[i]) || w[i] == "was" || w[i] == "come" || w[i] == "como" || w[i] == "qui") continue;
    for (std::size_t k = i + 1; k < std::min(w.size() - 1, i + 4); ++k)
      if (in(english_auxiliaries(), w[k]) && (w[k + 1] == "you" || w[k + 1] == "your")) return true;
  }
  // An echo question at the end: "and the result of that was what exactly".
  static const WordSet copulas = {"is", "was", "are", "were"};
  static const WordSet echo_tail = {"exactly", "then", "again", "there"};
  std::size_t end = w.size();
  while (end > 0 && in(echo_tail, w[end - 1])) --end;
  if (end >= 3 && in(question_words(), w[end - 1]) && in(copulas, w[end - 2])) return true;
  return indirect_question(w);
}

}  // namespace

std::vector<std::string> question_tokens(std::string_view text) { return tokens_of(fold(text)); }

bool looks_like_question(std::string_view text) {
  std::string folded = fold(text);
  for (const auto &sentence : split_sentences(folded))
    if (sentence_asks(sentence)) return true;
  return false;
}

}  // namespace tv
