#!/usr/bin/env python3
"""Where the end-to-end losses are: each question that failed spoken, put down to one stage.

    breakdown.py SPOKEN.jsonl TYPED.jsonl

Both files are e2e.py --record outputs: a spoken run and a --typed run of the same sets. A spoken
question that failed is put down to

  the answer side  when the same line typed (same field, line and CV form) failed too: then by the typed
                   fault (judgement, answer choice, CV facts, speakability, repetition);
  hearing          when the typed line was usable: then by how much was misheard (the line's word error)
                   and by what went wrong with the heard line (not judged a question, off topic, no CV fact).

Small talk judged a question is counted apart. Held-back lines and the rest are counted separately.
"""
import collections
import json
import sys


def stage(faults):
    """The first stage a list of faults names."""
    order = [("not judged a question", "judgement"), ("no answer", "judgement"), ("off topic", "answer choice"),
             ("forbidden content", "answer choice"), ("no expected fact", "CV facts"),
             ("not speakable", "speakability"), ("repeats an earlier answer", "repetition")]
    for fault, name in order:
        if fault in faults:
            return name
    return "other"


def band(row):
    if not row["heard"].strip():
        return "nothing heard"
    wer = row["errors"] / max(row["words"], 1)
    return "WER < 30 %" if wer < 0.3 else "WER 30-60 %" if wer < 0.6 else "WER >= 60 %"


def main():
    spoken = [json.loads(line) for line in open(sys.argv[1])]
    typed = {(r["field"], r["id"], r["form"]): r for r in map(json.loads, open(sys.argv[2]))}
    for heldout in (True, False):
        rows = [r for r in spoken if r["heldout"] == heldout]
        questions = [r for r in rows if r["is_question"]]
        failed = [r for r in questions if r["faults"]]
        counts = collections.Counter()
        for r in failed:
            t = typed.get((r["field"], r["id"], r["form"]))
            if t is None:
                counts[("unknown", "no typed run of this line")] += 1
            elif t["faults"]:
                counts[("answer side (typed fails too)", stage(t["faults"]))] += 1
            else:
                counts[("hearing (typed is usable)", band(r) + ", then " + stage(r["faults"]))] += 1
        print(f"\n{'held-back lines' if heldout else 'the rest'}: {len(failed)} of {len(questions)} questions failed spoken")
        for group in sorted({g for g, _ in counts}):
            total = sum(n for (g, _), n in counts.items() if g == group)
            print(f"  {group}: {total} ({100 * total / max(len(failed), 1):.0f} % of the failures)")
            for (g, what), n in sorted(counts.items(), key=lambda kv: -kv[1]):
                if g == group:
                    print(f"      {n:4d}  {what}")
        small = [r for r in rows if not r["is_question"]]
        print(f"  small talk judged a question: {sum(1 for r in small if r['faults'])} of {len(small)}")
        by_condition = collections.defaultdict(lambda: [0, 0])
        for r in questions:
            by_condition[r["condition"]][0] += 1
            by_condition[r["condition"]][1] += not r["faults"]
        print("  usable by condition: " + ", ".join(f"{c} {u}/{n}" for c, (n, u) in sorted(by_condition.items())))


if __name__ == "__main__":
    main()
