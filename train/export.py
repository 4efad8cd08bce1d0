"""Writes the committed checkpoint's weights for the engine, and the golden vectors the engine's
test compares its inference with.

  /usr/bin/python3 train/export.py [--checkpoint train/checkpoint.pt]

Outputs engine/NeuralWeights.bin (the weights as 16-bit words), engine/NeuralWeights.cpp (views
into it, the band edges and the window table) and tests/engine/data/neural-golden.bin. All are
reproducible from the checkpoint: each float is written as the shortest decimal that reads back as
exactly that float, and the golden signal is a fixed function of a seed (the golden file byte for
byte only with the BLAS train/train-all selects).

The engine runs the input layer and the head's convolutions with weights in half precision, and the
layers that read the recurrent states (the recurrent layers, the output layer and the head's
context) in 16-bit fixed point (to_fixed): their inputs, all in [-1, 1], are rounded to multiples
of 1 / ACT_ONE and their weights to a per-output step. The golden outputs are the network's with
the same stored weights and the same rounding of those inputs (quantized_forward).

neural-golden.bin (little endian): "VNG2", then per case: int32 rate, int32 frames, int32
samples, int16 input[samples], float32 features[frames][162], float32 outputs[frames][129]; the
file ends with int32 0. The features are the training framework's, computed from the input the
way the engine frames it (the 98 of the bands and the frame, then the 64 of the points below
1 kHz); the outputs are the network's for those features (97 for the bands and the frame, then
the 32 point gains), each frame's from its own features and the next frame's (the last frame
repeats its own).
"""

import argparse
import os
import struct
import sys

import numpy as np
import torch

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import features as F  # noqa: E402
import net  # noqa: E402


def c_array(name, values, per_line=8):
    vals = [_float_literal(v) for v in np.asarray(values, dtype=np.float32).ravel()]
    lines = []
    for i in range(0, len(vals), per_line):
        lines.append("    " + ",".join(vals[i:i + per_line]) + ",")  # no spaces: the file stays small
    return f"const float {name}[{len(vals)}] = {{\n" + "\n".join(lines) + "\n};\n"


def _float_literal(v):
    """Shortest decimal that reads back as exactly this float32."""
    v = np.float32(v)
    a = np.format_float_positional(v, unique=True, trim="0")
    b = np.format_float_scientific(v, unique=True, trim="0")
    t = a if len(a) <= len(b) else b
    assert np.float32(float(t)) == v
    return t + "f"


def to_half(a):
    """Rounds to IEEE binary16, the weights' stored precision. Values a half can only hold as a
    subnormal become zero: the engine's portable conversion takes every half to be normal."""
    h = np.asarray(a, dtype=np.float32).astype("<f2")
    if not np.all(np.isfinite(h)):
        raise SystemExit("a weight is out of half precision's range")
    h[np.abs(h) < np.float16(2.0 ** -14)] = 0
    return h


# Fixed point: an input x in [-1, 1] is round(x * ACT_ONE), a weight of output j is round(w * WEIGHT_ONE
# / s_j) with s_j the largest |w| of that output rounded to a half, so the engine's 32-bit sums of
# 2 * HIDDEN products stay below 2^31 with room to spare (2 * 128 * 2048 * 2049 < 2^30).
ACT_ONE = 2048
WEIGHT_ONE = 2048
FIXED = ("gru1.weight_ih_l0", "gru1.weight_hh_l0", "gru2.weight_ih_l0", "gru2.weight_hh_l0", "fc_out.weight",
         "points.ctx.weight")


def to_fixed(w):
    """[nout, nin] -> (the int16 steps [nout, nin], the halves s [nout]); a row with no weight
    of half precision's normal range is all zero, as to_half makes it."""
    w = np.asarray(w, dtype=np.float32)
    s = to_half(np.abs(w).max(axis=1))
    sf = s.astype(np.float32)
    safe = np.where(sf > 0, sf, 1.0).astype(np.float32)
    q = np.where(sf[:, None] > 0, np.round(w * np.float32(WEIGHT_ONE) / safe[:, None]), 0.0)
    assert np.abs(q).max(initial=0) <= WEIGHT_ONE + 1
    return q.astype("<i2"), s


def from_fixed(q, s):
    """The weights the engine computes with: q s / WEIGHT_ONE (exact in float32)."""
    return q.astype(np.float32) * s.astype(np.float32)[:, None] / np.float32(WEIGHT_ONE)


def round_to_stored(model):
    """Replaces every parameter by the value the engine stores."""
    with torch.no_grad():
        for name, p in model.named_parameters():
            a = p.detach().numpy()
            stored = from_fixed(*to_fixed(a)) if name in FIXED else to_half(a).astype(np.float32)
            p.copy_(torch.from_numpy(stored))


def to_act(x):
    """An activation as the engine's fixed-point layers read it."""
    return torch.round(x * ACT_ONE) / ACT_ONE


def quantized_forward(model, x):
    """net.Estimator.forward with the inputs of the fixed-point layers rounded as the engine rounds
    them (to_act): the recurrent layers step by step, each reading the state before it rounded, and
    the output layer and the head's context reading the rounded states. Without the rounding
    (act=lambda v: v) it is the model's own forward."""
    return _forward(model, x, to_act)


def _forward(model, x, act):
    pf = x[..., net.NFEAT:net.NFEAT + F.NFEAT_POINTS]
    frame = x[..., :model.nfeat]
    h0 = torch.tanh(model.fc_in(net.with_next(frame)))

    def gru(layer, inp):
        hidden = layer.hidden_size
        w_ih, w_hh = layer.weight_ih_l0, layer.weight_hh_l0
        b_ih, b_hh = layer.bias_ih_l0, layer.bias_hh_l0
        gi = act(inp) @ w_ih.t() + b_ih  # [B, T, 3H]
        h = torch.zeros(inp.shape[0], hidden)
        out = []
        for t in range(inp.shape[1]):
            gh = act(h) @ w_hh.t() + b_hh
            r = torch.sigmoid(gi[:, t, :hidden] + gh[:, :hidden])
            z = torch.sigmoid(gi[:, t, hidden:2 * hidden] + gh[:, hidden:2 * hidden])
            n = torch.tanh(gi[:, t, 2 * hidden:] + r * gh[:, 2 * hidden:])
            h = (1 - z) * n + z * h
            out.append(h)
        return torch.stack(out, dim=1)

    h1 = gru(model.gru1, h0)
    h2 = gru(model.gru2, h1)
    h = act(torch.cat([h1, h2], dim=-1))
    y = torch.sigmoid(model.fc_out(h))
    if model.points is not None:
        y = torch.cat([y, model.points(h, y[..., :net.NB], pf, frame)], dim=-1)
    return y


def weight_parts(model):
    """The matrices and biases in the order NeuralWeights.bin holds them (matrices transposed)."""
    sd = {k: v.detach().cpu().numpy() for k, v in model.state_dict().items()}
    def fixed(name, w, b):
        """A fixed-point layer: the steps in pairs of inputs, [nin / 2][nout][2], then the output
        scales and the biases."""
        q, s = to_fixed(w)
        nout, nin = q.shape
        pairs = q.T.reshape(nin // 2, 2, nout).transpose(0, 2, 1)
        return [(name + "Pairs", pairs.view("<f2")), (name + "Scale", s), (name + "Bias", b)]

    parts = [("kInputT", sd["fc_in.weight"].T), ("kInputBias", sd["fc_in.bias"])]
    for i in (1, 2):
        p = f"gru{i}."
        parts += fixed(f"kGru{i}Input", sd[p + "weight_ih_l0"], sd[p + "bias_ih_l0"])
        parts += fixed(f"kGru{i}Recurrent", sd[p + "weight_hh_l0"], sd[p + "bias_hh_l0"])
    pad = (net.NOUT + 15) // 16 * 16 - net.NOUT  # whole blocks of 16 outputs for the inference
    parts += fixed("kOutput", np.pad(sd["fc_out.weight"], ((0, pad), (0, 0))), np.pad(sd["fc_out.bias"], (0, pad)))
    parts += fixed("kPointContext", sd["points.ctx.weight"], sd["points.ctx.bias"])
    parts += [
              # the convolutions tap-major: [out][channel][tap] -> rows tap * channels + channel
              ("kPointConv1T", sd["points.conv1.weight"].transpose(0, 2, 1).reshape(sd["points.conv1.weight"].shape[0], -1).T),
              ("kPointConv1Bias", sd["points.conv1.bias"]),
              ("kPointConv2", sd["points.conv2.weight"].transpose(0, 2, 1).reshape(-1)),
              ("kPointConv2Bias", sd["points.conv2.bias"])]
    # to_half leaves halves as they are, and the fixed-point steps ride along as their bits
    return [(name, np.ascontiguousarray(a if a.dtype == np.dtype("<f2") else to_half(a))) for name, a in parts]


def weights_bin(parts):
    return b"".join(a.tobytes() for _, a in parts)


def weights_cpp(parts, source):
    """The C++ side: the band edges and window table as literals, the weights as views of
    NeuralWeights.bin, which the assembler places in read-only data (about a third of the size
    of decimal literals, so a wider network stays within the repository's weight budget)."""
    out = ["// Written by train/export.py from " + source + "; do not edit.\n",
           '#include "engine/NeuralWeights.h"\n',
           "// NeuralWeights.bin: little-endian 16-bit words (IEEE binary16, or the int16 steps of a\n"
           "// fixed-point layer's weights), in the order of the views below.\n"
           "static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, \"the weights are little-endian\");\n"
           "asm(\".pushsection .rodata\\n.balign 64\\nveldra_neural_weights:\\n.incbin \\\"\" "
           "VELDRA_NEURAL_WEIGHTS_BIN \"\\\"\\nveldra_neural_weights_end:\\n.popsection\");\n"
           'extern "C" __attribute__((visibility("hidden"))) const veldra::neural::Half veldra_neural_weights[];\n'
           'extern "C" __attribute__((visibility("hidden"))) const veldra::neural::Half veldra_neural_weights_end[];\n',
           "namespace veldra {\nnamespace neural {\n"]
    hidden = dict(parts)["kPointConv1Bias"].size
    out.append(f"static_assert(kPointHidden == {hidden}, \"the head for the points has {hidden} channels\");\n")
    out.append(c_array("kBandHz", F.BAND_HZ))
    out.append(c_array("kWindowCorrelationInverse",
                       np.concatenate([F.window_inverse_table(n) for n in F.FRAME_LENGTHS])))
    offset = 0
    views = {}
    for name, a in parts:
        views[name] = f"veldra_neural_weights + {offset}"
        offset += a.size
    for name in ("kInputT", "kInputBias", "kPointConv1T", "kPointConv1Bias", "kPointConv2", "kPointConv2Bias"):
        out.append(f"const Half* const {name} = {views[name]};\n")

    def fixed(name):
        return (f"{{reinterpret_cast<const std::int16_t*>({views[name + 'Pairs']}), {views[name + 'Scale']},\n"
                f"     {views[name + 'Bias']}}}")

    for name in ("kOutput", "kPointContext"):
        out.append(f"const FixedLayer {name} = {fixed(name)};\n")
    for i in (1, 2):
        out.append(f"const GruWeights kGru{i} = {{{fixed(f'kGru{i}Input')},\n    {fixed(f'kGru{i}Recurrent')}}};\n")
    out.append(f"const int kWeightCount = {offset};\n")
    out.append("int embeddedWeightCount() {\n"
               "    return static_cast<int>(veldra_neural_weights_end - veldra_neural_weights);\n}\n")
    out.append("}  // namespace neural\n}  // namespace veldra\n")
    return "\n".join(out)


def golden_signal(rate, seconds, seed):
    """Deterministic speech-like test input: a gliding harmonic tone in syllables plus noise."""
    rng = np.random.default_rng(seed)
    n = int(rate * seconds)
    t = np.arange(n) / rate
    f0 = 140 + 40 * np.sin(2 * np.pi * 0.7 * t)
    phase = 2 * np.pi * np.cumsum(f0) / rate
    voiced = sum(np.sin(h * phase) / h for h in range(1, 25) if h * 180 < rate / 2)
    env = np.clip(np.sin(2 * np.pi * 2.5 * t), 0, None) ** 2
    x = 3000 * voiced * env + 400 * rng.standard_normal(n)
    return np.clip(np.round(x), -32768, 32767).astype(np.int16)


def golden(model):
    blob = bytearray(b"VNG2")
    for rate in (8000, 11025, 16000, 48000):
        x = golden_signal(rate, 0.6, rate)
        p, _ = F.power_frames(torch.tensor(x, dtype=torch.float32)[None], rate)
        feats = F.features_from_power(p, rate, points=True)
        with torch.no_grad():
            y = quantized_forward(model, feats)
        frames = feats.shape[1]
        blob += struct.pack("<iii", rate, frames, len(x))
        blob += x.astype("<i2").tobytes()
        blob += feats[0].numpy().astype("<f4").tobytes()
        blob += y[0].numpy().astype("<f4").tobytes()
    blob += struct.pack("<i", 0)
    return bytes(blob)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--checkpoint", default=os.path.join(HERE, "checkpoint.pt"))
    ap.add_argument("--weights", default=os.path.join(ROOT, "engine", "NeuralWeights.cpp"),
                    help="the C++ file; the weights go beside it, with .bin for .cpp")
    ap.add_argument("--golden", default=os.path.join(ROOT, "tests", "engine", "data", "neural-golden.bin"),
                    help="where the golden vectors go; '' writes none")
    a = ap.parse_args()
    ck = torch.load(a.checkpoint, map_location="cpu")
    nfeat = net.inputs(ck["model"])
    if not net.looks_ahead(ck["model"]):
        raise SystemExit(f"{a.checkpoint} does not take the next frame's features; the engine gives them")
    if net.width(ck["model"]) != net.HIDDEN:
        raise SystemExit(f"{a.checkpoint} has {net.width(ck['model'])} units; the engine is built for {net.HIDDEN}")
    if nfeat != net.NFEAT:
        raise SystemExit(f"{a.checkpoint} takes {nfeat} features; the engine computes {net.NFEAT}")
    if not net.has_points(ck["model"]):
        raise SystemExit(f"{a.checkpoint} has no head for the points below 1 kHz; the engine uses it")
    if net.point_channels(ck["model"]) != net.POINT_CHANNELS:
        raise SystemExit(f"{a.checkpoint}'s head for the points takes no comb; the engine gives it")
    if net.point_hidden(ck["model"]) != net.POINT_HIDDEN:
        raise SystemExit(f"{a.checkpoint}'s head for the points has {net.point_hidden(ck['model'])} channels; "
                         f"the engine is built for {net.POINT_HIDDEN}")
    model = net.from_state(ck["model"])
    parts = weight_parts(model)  # before the rounding: rounding the fixed-point weights twice moves them
    round_to_stored(model)
    model.eval()
    src = f"train/checkpoint.pt (step {ck.get('step', 0)}, {ck.get('hours', 0.0):.2f} h of training)"
    if ck.get("averaged"):
        src = src[:-1] + f"; the mean of steps {', '.join(str(s) for s in ck['averaged'])})"
    with open(a.weights, "w") as fh:
        fh.write(weights_cpp(parts, src))
    with open(os.path.splitext(a.weights)[0] + ".bin", "wb") as fh:
        fh.write(weights_bin(parts))
    if a.golden:
        os.makedirs(os.path.dirname(a.golden), exist_ok=True)
        with open(a.golden, "wb") as fh:
            fh.write(golden(model))
    print(f"exported {src}: {net.parameter_count(model)} parameters")


if __name__ == "__main__":
    main()
