#!/usr/bin/python3
"""Independent reference for the runtime: a plain numpy forward pass written from the families'
published definitions (Hugging Face transformers and mlx-lm), recomputing the whole sequence at
every step (no cache). It runs twice: exactly, and with the two roundings the runtime declares
(keys and values stored as f16; the inputs of 4- and 8-bit matrices quantised to int8 in blocks
of 32, x = scale * code, scale = max|x| / 127). For each model folder under FIXTURES it writes
expected.json: the prompt; the rounded run's greedy ids, the margin between its two best logits
at each step and its last-position logits of the prompt; the exact run's logits; the tolerances
(of the largest |logit|, at least 1) and how many leading ids a free-running generation must
reproduce.

  reference.py FIXTURES                   write expected.json in every folder
  reference.py FIXTURES --cli TOBRIN_LLM  check `tobrin-llm generate --print-ids` against expected.json
"""
import json
import math
import os
import subprocess
import sys

import numpy as np

# Long enough that the KV cache grows past its first allocation (64 positions) and the sliding
# windows cut in.
PROMPT = [int(t) for t in np.random.default_rng(5).integers(4, 272, 70)]
STEPS = 20
MIN_STEPS = 16
# Tolerances of the logits, by whether the model has int8 activations. Without them, the rounded
# run differs from the runtime only in float32 arithmetic, and from the exact run by the f16
# cache (4e-4 at most on these fixtures). With them, a code that float32 rounds to the other side
# of .5 moves these small random models' logits by up to 1.6e-2 against the rounded run (2.7e-2
# against the exact one): the fixtures amplify a change of one code that much.
ROUNDED_TOLERANCE = {False: 2e-4, True: 2.5e-2}
EXACT_TOLERANCE = {False: 1e-3, True: 4e-2}


def read_safetensors(path):
    with open(path, "rb") as f:
        raw = f.read()
    n = int.from_bytes(raw[:8], "little")
    header = json.loads(raw[8:8 + n])
    data = raw[8 + n:]
    tensors = {}
    for name, info in header.items():
        if name == "__metadata__":
            continue
        begin, end = info["data_offsets"]
        buf = data[begin:end]
        kind = info["dtype"]
        if kind == "BF16":
            a = (np.frombuffer(buf, "<u2").astype(np.uint32) << 16).view(np.float32)
        else:
            a = np.frombuffer(buf, {"F32": "<f4", "F16": "<f2", "U32": "<u4"}[kind])
        tensors[name] = a.reshape(info["shape"])
    return tensors


def load_weights(folder):
    index = os.path.join(folder, "model.safetensors.index.json")
    files = sorted(set(json.load(open(index))["weight_map"].values())) if os.path.exists(index) else ["model.safetensors"]
    tensors = {}
    for f in files:
        tensors.update(read_safetensors(os.path.join(folder, f)))
    return tensors


def int8_input(tensors, base, cols):
    """Whether the runtime quantises this matrix's input: 4- and 8-bit MLX weights."""
    return base + ".scales" in tensors and tensors[base + ".weight"].shape[1] * 32 // cols in (4, 8)


def int8_blocks(x):
    """x as the runtime reads it for an int8 kernel: float32 blocks of 32, rounded to nearest even."""
    blocks = x.astype(np.float32).reshape(*x.shape[:-1], -1, 32)
    magnitude = np.abs(blocks).max(axis=-1, keepdims=True)
    scale = magnitude / np.float32(127)
    inverse = np.where(magnitude > 0, np.float32(127) / np.where(magnitude > 0, magnitude, 1), np.float32(0))
    codes = np.rint((blocks * inverse).astype(np.float32))
    return (codes.astype(np.float64) * scale.astype(np.float64)).reshape(x.shape)


def weight(tensors, base, cols):
    """Dense or MLX affine-quantised weight as float64 (rows, cols)."""
    w = tensors[base + ".weight"]
    if base + ".scales" not in tensors:
        return w.astype(np.float64)
    scales = tensors[base + ".scales"].astype(np.float64)
    biases = tensors[base + ".biases"].astype(np.float64)
    rows = w.shape[0]
    bits = w.shape[1] * 32 // cols
    group = cols // scales.shape[1]
    stream = np.unpackbits(w.astype("<u4").view(np.uint8).reshape(rows, -1), axis=1, bitorder="little")
    codes = (stream.reshape(rows, cols, bits) * (1 << np.arange(bits))).sum(axis=2)
    return codes * np.repeat(scales, group, axis=1) + np.repeat(biases, group, axis=1)


def rms_norm(x, w, eps, plus_one):
    w = w.astype(np.float64) + (1.0 if plus_one else 0.0)
    return x / np.sqrt(np.mean(x * x, axis=-1, keepdims=True) + eps) * w


def inv_freq(base, dim, scaling):
    freq = 1.0 / base ** (np.arange(0, dim, 2) / dim)
    if not scaling:
        return freq
    kind = scaling.get("rope_type", scaling.get("type"))
    if kind == "linear":
        return freq / scaling["factor"]
    if kind == "llama3":  # transformers' _compute_llama3_parameters
        factor, low, high = scaling["factor"], scaling["low_freq_factor"], scaling["high_freq_factor"]
        old = scaling["original_max_position_embeddings"]
        wavelen = 2 * math.pi / freq
        scaled = np.where(wavelen > old / low, freq / factor, freq)
        smooth = (old / wavelen - low) / (high - low)
        smoothed = (1 - smooth) * scaled / factor + smooth * scaled
        medium = ~(wavelen < old / high) & ~(wavelen > old / low)
        return np.where(medium, smoothed, scaled)
    raise ValueError(kind)


def rope(x, freq):
    """x (T, heads, dim), rotate_half layout."""
    t = np.arange(x.shape[0])[:, None] * freq[None, :]
    cos, sin = np.cos(t)[:, None, :], np.sin(t)[:, None, :]
    half = x.shape[-1] // 2
    a, b = x[..., :half], x[..., half:]
    return np.concatenate([a * cos - b * sin, a * sin + b * cos], axis=-1)


def gelu_tanh(x):
    return 0.5 * x * (1 + np.tanh(math.sqrt(2 / math.pi) * (x + 0.044715 * x**3)))


def silu(x):
    return x / (1 + np.exp(-x))


def bf16_round(v):
    bits = int(np.array([v], np.float32).view(np.uint32)[0])
    bits = ((bits + 0x7FFF + ((bits >> 16) & 1)) >> 16) << 16
    return float(np.array([bits], np.uint32).view(np.float32)[0])


class Reference:
    def __init__(self, folder, rounded):
        self.rounded = rounded
        config = json.load(open(os.path.join(folder, "config.json")))
        self.eos = set()
        for source in (config, config.get("text_config", {})):
            eos = source.get("eos_token_id")
            self.eos.update(eos if isinstance(eos, list) else [eos] if eos is not None else [])
        gen_path = os.path.join(folder, "generation_config.json")
        if os.path.exists(gen_path):
            eos = json.load(open(gen_path)).get("eos_token_id")
            self.eos.update(eos if isinstance(eos, list) else [eos])
        self.type = config["model_type"]
        prefix = "model."
        if self.type == "gemma3":  # Gemma3ForConditionalGeneration: the text model's weights and config
            config, prefix = config["text_config"], "language_model.model."
        self.gemma = self.type in ("gemma3", "gemma3_text")
        c = config
        self.c = c
        self.tensors = load_weights(folder)
        t = self.tensors
        hidden = c["hidden_size"]
        heads = c.get("num_attention_heads", 8)
        self.heads, self.kv_heads = heads, c.get("num_key_value_heads", 4 if self.gemma else heads)
        self.head_dim = c.get("head_dim", 256 if self.gemma else hidden // heads)
        self.eps = c.get("rms_norm_eps", 1e-6)
        self.embed = weight(t, prefix + "embed_tokens", hidden)
        lm = prefix.replace("model.", "") + "lm_head"
        lm = lm if lm + ".weight" in t else prefix + "embed_tokens"
        self.lm_head = weight(t, lm, hidden)
        self.int8 = {"lm_head": int8_input(t, lm, hidden)}
        self.final_norm = t[prefix + "norm.weight"]
        n_layers = c["num_hidden_layers"]
        if self.gemma:  # Gemma3TextConfig defaults
            base, local = c.get("rope_theta", 1e6), c.get("rope_local_base_freq", 10000.0)
            self.global_freq = inv_freq(base, self.head_dim, c.get("rope_scaling"))
            self.local_freq = inv_freq(local, self.head_dim, None)
            self.window = c.get("sliding_window", 4096)
            types = c.get("layer_types") or ["full_attention" if (i + 1) % c.get("sliding_window_pattern", 6) == 0
                                             else "sliding_attention" for i in range(n_layers)]
            self.sliding = [kind == "sliding_attention" for kind in types]
            self.scale = c.get("query_pre_attn_scalar", 256) ** -0.5
            self.embed_scale = bf16_round(math.sqrt(hidden))
        else:
            self.global_freq = inv_freq(c.get("rope_theta", 10000.0), self.head_dim, c.get("rope_scaling"))
            self.sliding = [False] * n_layers
            self.scale = self.head_dim ** -0.5
            self.embed_scale = 1.0
        self.layers = []
        q_dim, kv_dim = heads * self.head_dim, self.kv_heads * self.head_dim
        for i in range(n_layers):
            p = f"{prefix}layers.{i}."
            names = dict(q=("self_attn.q_proj", hidden), k=("self_attn.k_proj", hidden), v=("self_attn.v_proj", hidden),
                         o=("self_attn.o_proj", q_dim), gate=("mlp.gate_proj", hidden), up=("mlp.up_proj", hidden),
                         down=("mlp.down_proj", c["intermediate_size"]))
            L = {key: weight(t, p + name, cols) for key, (name, cols) in names.items()}
            L["int8"] = {key: int8_input(t, p + name, cols) for key, (name, cols) in names.items()}
            L.update(input_norm=t[p + "input_layernorm.weight"], post_attn=t[p + "post_attention_layernorm.weight"])
            for b in ("q", "k", "v"):
                L[b + "_bias"] = t.get(p + f"self_attn.{b}_proj.bias", np.zeros(q_dim if b == "q" else kv_dim))
            if self.gemma:
                L["pre_ffn"] = t[p + "pre_feedforward_layernorm.weight"]
                L["post_ffn"] = t[p + "post_feedforward_layernorm.weight"]
            if self.type in ("qwen3",) or self.gemma:
                L["q_norm"], L["k_norm"] = t[p + "self_attn.q_norm.weight"], t[p + "self_attn.k_norm.weight"]
            self.layers.append(L)

    def norm(self, x, w):
        return rms_norm(x, w, self.eps, self.gemma)

    def uses_int8(self):
        return self.int8["lm_head"] or any(any(L["int8"].values()) for L in self.layers)

    def matmul(self, x, w, int8):
        return (int8_blocks(x) if self.rounded and int8 else x) @ w.T

    def cached(self, x):
        return x.astype(np.float16).astype(np.float64) if self.rounded else x

    def forward(self, tokens):
        T, D = len(tokens), self.head_dim
        x = self.embed[tokens] * self.embed_scale
        causal = np.tril(np.ones((T, T), bool))
        for i, L in enumerate(self.layers):
            h = self.norm(x, L["input_norm"])
            mm = lambda a, key: self.matmul(a, L[key], L["int8"][key])
            q = (mm(h, "q") + L["q_bias"]).reshape(T, self.heads, D)
            k = (mm(h, "k") + L["k_bias"]).reshape(T, self.kv_heads, D)
            v = self.cached((mm(h, "v") + L["v_bias"]).reshape(T, self.kv_heads, D))
            if "q_norm" in L:
                q, k = self.norm(q, L["q_norm"]), self.norm(k, L["k_norm"])
            freq = self.local_freq if self.sliding[i] else self.global_freq
            q, k = rope(q, freq), self.cached(rope(k, freq))
            rep = self.heads // self.kv_heads
            k, v = np.repeat(k, rep, axis=1), np.repeat(v, rep, axis=1)
            scores = np.einsum("qhd,khd->hqk", q, k) * self.scale
            mask = causal.copy()
            if self.sliding[i]:
                idx = np.arange(T)
                mask &= (idx[:, None] - idx[None, :]) < self.window
            scores = np.where(mask[None], scores, -np.inf)
            scores = np.exp(scores - scores.max(axis=-1, keepdims=True))
            scores /= scores.sum(axis=-1, keepdims=True)
            out = mm(np.einsum("hqk,khd->qhd", scores, v).reshape(T, self.heads * D), "o")
            if self.gemma:
                x = x + self.norm(out, L["post_attn"])
                h = self.norm(x, L["pre_ffn"])
                x = x + self.norm(mm(gelu_tanh(mm(h, "gate")) * mm(h, "up"), "down"), L["post_ffn"])
            else:
                x = x + out
                h = self.norm(x, L["post_attn"])
                x = x + mm(silu(mm(h, "gate")) * mm(h, "up"), "down")
        return self.matmul(self.norm(x, self.final_norm), self.lm_head, self.int8["lm_head"])

    def greedy(self, prompt, steps):
        """Greedy ids, the margin between the two best logits at each step (relative to the
        largest |logit|, at least 1), and the first step's logits."""
        tokens, margins, first_logits = list(prompt), [], None
        for _ in range(steps):
            logits = self.forward(tokens)[-1]
            first_logits = logits if first_logits is None else first_logits
            best = np.sort(logits)[::-1]
            margins.append(float((best[0] - best[1]) / max(1.0, np.abs(logits).max())))
            token = int(np.argmax(logits))
            if token in self.eos:
                break
            tokens.append(token)
        return tokens[len(prompt):], margins, first_logits


def expected(folder):
    rounded = Reference(folder, rounded=True)
    ids, margins, logits = rounded.greedy(PROMPT, STEPS)
    exact = Reference(folder, rounded=False).forward(PROMPT)[-1]
    int8 = rounded.uses_int8()
    # A free-running generation may take the other token at a near tie, and the runs part there.
    leading = next((i for i, m in enumerate(margins) if m < 2 * ROUNDED_TOLERANCE[int8]), len(ids))
    return {"prompt": PROMPT, "ids": ids, "margins": margins, "logits": logits.tolist(), "exact_logits": exact.tolist(),
            "tolerance": ROUNDED_TOLERANCE[int8], "exact_tolerance": EXACT_TOLERANCE[int8],
            "leading_ids": min(leading, len(ids))}


def main():
    if len(sys.argv) not in (2, 4):
        sys.exit(__doc__)
    root, failures = sys.argv[1], 0
    for name in sorted(os.listdir(root)):
        folder = os.path.join(root, name)
        if not os.path.exists(os.path.join(folder, "config.json")):
            continue
        if len(sys.argv) == 2:
            result = expected(folder)
            ids = result["ids"]
            if len(ids) < MIN_STEPS:
                print(f"{name}: greedy run ended after {len(ids)} tokens; pick other eos ids or seed")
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
