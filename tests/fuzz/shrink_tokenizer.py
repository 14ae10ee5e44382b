#!/usr/bin/python3
"""A published tokenizer.json cut down to a seed: its first ids, the first merges among them and
the first added tokens, with every other part (normalizer, pre-tokenizer, added tokens, post-processor, decoder) as it is.
usage: shrink_tokenizer.py TOKENIZER_JSON OUT [IDS]"""
import json
import sys

source, out = sys.argv[1], sys.argv[2]
keep = int(sys.argv[3]) if len(sys.argv) > 3 else 1000
document = json.load(open(source, encoding="utf-8"))
model = document["model"]
vocab = model["vocab"]
if isinstance(vocab, dict):
    model["vocab"] = {token: id for token, id in vocab.items() if id < keep}
    kept = model["vocab"]
else:  # Unigram: [piece, score] by id
    model["vocab"] = vocab[:keep]
    kept = {}
if "merges" in model:
    def pair(merge):
        return merge.split(" ", 1) if isinstance(merge, str) else merge
    model["merges"] = [m for m in model["merges"]
                       if all(p in kept for p in pair(m)) and "".join(pair(m)) in kept][:keep]
document["added_tokens"] = [t for t in document.get("added_tokens", []) if t["id"] < keep][:32]
json.dump(document, open(out, "w", encoding="utf-8"), ensure_ascii=False)
