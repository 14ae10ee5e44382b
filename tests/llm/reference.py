#!/usr/bin/python3
"""Independent reference for the runtime: a plain numpy forward pass written from the families'
published definitions (Hugging Face transformers and mlx-lm), recomputing the whole sequence at
every step (no cache). For each model folder under FIXTURES it writes expected.json: the prompt,
the greedy ids and the last-position logits of the prompt.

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
    def __init__(self, folder):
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
        self.lm_head = weight(t, lm, hidden) if lm + ".weight" in t else self.embed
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
            L = dict(q=weight(t, p + "self_attn.q_proj", hidden), k=weight(t, p + "self_attn.k_proj", hidden),
                     v=weight(t, p + "self_attn.v_proj", hidden), o=weight(t, p + "self_attn.o_proj", q_dim),
                     gate=weight(t, p + "mlp.gate_proj", hidden), up=weight(t, p + "mlp.up_proj", hidden),
                     down=weight(t, p + "mlp.down_proj", c["intermediate_size"]),
                     input_norm=t[p + "input_layernorm.weight"], post_attn=t[p + "post_attention_layernorm.weight"])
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

    def forward(self, tokens):
        T, D = len(tokens), self.head_dim
        x = self.embed[tokens] * self.embed_scale
        causal = np.tril(np.ones((T, T), bool))
        for i, L in enumerate(self.layers):
            h = self.norm(x, L["input_norm"])
            q = (h @ L["q"].T + L["q_bias"]).reshape(T, self.heads, D)
            k = (h @ L["k"].T + L["k_bias"]).reshape(T, self.kv_heads, D)
            v = (h @ L["v"].T + L["v_bias"]).reshape(T, self.kv_heads, D)
            if "q_norm" in L:
                q, k = self.norm(q, L["q_norm"]), self.norm(k, L["k_norm"])
            freq = self.local_freq if self.sliding[i] else self.global_freq
            q, k = rope(q, freq), rope(k, freq)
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
            out = np.einsum("hqk,khd->qhd", scores, v).reshape(T, self.heads * D) @ L["o"].T
            if self.gemma:
                x = x + self.norm(out, L["post_attn"])
                h = self.norm(x, L["pre_ffn"])
                x = x + self.norm((gelu_tanh(h @ L["gate"].T) * (h @ L["up"].T)) @ L["down"].T, L["post_ffn"])
            else:
                x = x + out
                h = self.norm(x, L["post_attn"])
                x = x + (silu(h @ L["gate"].T) * (h @ L["up"].T)) @ L["down"].T
        return self.norm(x, self.final_norm) @ self.lm_head.T

    def greedy(self, prompt, steps):
        tokens, first_logits = list(prompt), None
        for _ in range(steps):
            logits = self.forward(tokens)[-1]
            first_logits = logits if first_logits is None else first_logits
            token = int(np.argmax(logits))
            if token in self.eos:
                break
            tokens.append(token)
        return tokens[len(prompt):], first_logits


def main():
    if len(sys.argv) not in (2, 4):
        sys.exit(__doc__)
    root, failures = sys.argv[1], 0
    for name in sorted(os.listdir(root)):
        folder = os.path.join(root, name)
        if not os.path.exists(os.path.join(folder, "config.json")):
            continue
        if len(sys.argv) == 2:
            ids, logits = Reference(folder).greedy(PROMPT, STEPS)
            if len(ids) < MIN_STEPS:
                print(f"{name}: greedy run ended after {len(ids)} tokens; pick other eos ids or seed")
                failures += 1
            with open(os.path.join(folder, "expected.json"), "w") as out:
                json.dump({"prompt": PROMPT, "ids": ids, "logits": logits.tolist()}, out)
        else:
            ids = json.load(open(os.path.join(folder, "expected.json")))["ids"]
            run = subprocess.run([sys.argv[3], "generate", "--model", folder, "--ids", ",".join(map(str, PROMPT)),
                                  "--max-tokens", str(STEPS), "--temperature", "0", "--print-ids"],
                                 capture_output=True, text=True)
            got = run.stdout.strip()
            want = ",".join(map(str, ids))
            if run.returncode != 0 or got != want:
                print(f"{name}: tobrin-llm printed {got!r} (exit {run.returncode}, {run.stderr.strip()}), reference {want!r}")
                failures += 1
        print(f"{name}: {len(ids)} ids")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
