#!/usr/bin/python3
"""Independent reference for the runtime: a plain numpy forward pass written from the families'
published definitions (reference_models.py), recomputing the whole sequence at every step (no
cache). It runs twice: exactly, and with the two roundings the runtime declares. For each model
folder under FIXTURES it writes expected.json: the prompt; the rounded run's greedy ids, the margin between its two best logits
at each step and its last-position logits of the prompt; the exact run's logits; the tolerances
(of the largest |logit|, at least 1) and how many leading ids a free-running generation must
reproduce.

  reference.py FIXTURES                   write expected.json in every folder
  reference.py FIXTURES --cli TOBRIN_LLM  check `tobrin-llm generate --print-ids` against expected.json
"""
import json
import os
import subprocess
import sys

import numpy as np

import reference_models

# Long enough that the KV cache grows past its first allocation (64 positions) and the sliding
# windows cut in.
PROMPT = [int(t) for t in np.random.default_rng(5).integers(4, 272, 70)]
STEPS = 20
MIN_STEPS = 16
# The runtime's roundings move a router logit by about 1e-3 on these fixtures: a closer choice
# between two experts may go either way, and the runs part there.
MIN_ROUTE_MARGIN = 5e-3
# Tolerances of the logits, by whether the model has int8 activations. Without them, the rounded
# run differs from the runtime only in float32 arithmetic, and from the exact run by the f16
# cache (7e-4 at most on these fixtures). With them, a code that float32 rounds to the other side
# of .5 moves these small random models' logits by up to 2.5e-2 against the rounded run (3.3e-2
# against the exact one): the fixtures amplify a change of one code that much.
ROUNDED_TOLERANCE = {False: 2e-4, True: 4e-2}
EXACT_TOLERANCE = {False: 1e-3, True: 5e-2}


def end_ids(folder):
    config = json.load(open(os.path.join(folder, "config.json")))
    ids = set()
    sources = [config, config.get("text_config", {})]
    gen_path = os.path.join(folder, "generation_config.json")
    if os.path.exists(gen_path):
        sources.append(json.load(open(gen_path)))
    for source in sources:
        eos = source.get("eos_token_id")
        ids.update(eos if isinstance(eos, list) else [eos] if eos is not None else [])
    return ids


def greedy(model, eos, prompt, steps):
    """Greedy ids, the margin between the two best logits at each step (relative to the largest
    |logit|, at least 1), and the first step's logits."""
    tokens, margins, first_logits = list(prompt), [], None
    for _ in range(steps):
        logits = model.forward(tokens)[-1]
        first_logits = logits if first_logits is None else first_logits
        best = np.sort(logits)[::-1]
        margins.append(float((best[0] - best[1]) / max(1.0, np.abs(logits).max())))
        token = int(np.argmax(logits))
        if token in eos:
            break
        tokens.append(token)
    return tokens[len(prompt):], margins, first_logits


def expected(folder):
    rounded, weights = reference_models.load(folder, rounded=True)
    ids, margins, logits = greedy(rounded, end_ids(folder), PROMPT, STEPS)
    # The exact run takes the rounded run's experts: it differs by the roundings, not by a near tie
    # between two experts that the roundings tip.
    exact_model, exact_weights = reference_models.load(folder, rounded=False)
    exact_weights.forced_routes = weights.routes
    exact = exact_model.forward(PROMPT)[-1]
    int8 = weights.int8_used
    # A free-running generation may take the other token at a near tie, and the runs part there.
    leading = next((i for i, m in enumerate(margins) if m < 2 * ROUNDED_TOLERANCE[int8]), len(ids))
    return {"prompt": PROMPT, "ids": ids, "margins": margins, "logits": logits.tolist(), "exact_logits": exact.tolist(),
            "tolerance": ROUNDED_TOLERANCE[int8], "exact_tolerance": EXACT_TOLERANCE[int8],
            "leading_ids": min(leading, len(ids))}, weights.route_margin


def main():
    if len(sys.argv) not in (2, 4):
        sys.exit(__doc__)
    root, failures = sys.argv[1], 0
    for name in sorted(os.listdir(root)):
        folder = os.path.join(root, name)
        if not os.path.exists(os.path.join(folder, "config.json")):
            continue
        if len(sys.argv) == 2:
            result, route_margin = expected(folder)
            ids = result["ids"]
            if len(ids) < MIN_STEPS:
                print(f"{name}: greedy run ended after {len(ids)} tokens; pick other eos ids or seed")
                failures += 1
            if route_margin < MIN_ROUTE_MARGIN:
                print(f"{name}: two experts' router logits within {route_margin:.1e}; pick another seed")
                failures += 1
            with open(os.path.join(folder, "expected.json"), "w") as out:
                json.dump(result, out)
        else:
            result = json.load(open(os.path.join(folder, "expected.json")))
            ids = result["ids"][:result["leading_ids"]]
            run = subprocess.run([sys.argv[3], "generate", "--model", folder, "--ids", ",".join(map(str, PROMPT)),
                                  "--max-tokens", str(STEPS), "--temperature", "0", "--print-ids"],
                                 capture_output=True, text=True)
            got = ",".join(run.stdout.strip().split(",")[:len(ids)])
            want = ",".join(map(str, ids))
            if run.returncode != 0 or got != want:
                print(f"{name}: tobrin-llm printed {got!r} (exit {run.returncode}, {run.stderr.strip()}), reference {want!r}")
                failures += 1
        print(f"{name}: {len(ids)} ids checked" if len(sys.argv) == 4 else f"{name}: {len(ids)} ids")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
