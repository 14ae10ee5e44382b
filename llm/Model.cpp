#include "llm/Model.h"

#include "llm/ConfigReader.h"
#include "llm/Error.h"
#include "llm/MatVec.h"
#include "llm/ThreadPool.h"
#include "llm/WeightStore.h"
#include "llm/families/Families.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

namespace llm {
namespace {

nlohmann::json readJson(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Error("Cannot read " + path.string());
    std::stringstream text;
    text << in.rdbuf();
    nlohmann::json value = nlohmann::json::parse(text.str(), nullptr, false);
    if (value.is_discarded() || !value.is_object())
        throw Error(path.string() + " is not a JSON object");
    return value;
}

std::string supportedList() {
    std::string list;
    for (const Family& family : families())
        list += (list.empty() ? "" : ", ") + std::string(family.modelType);
    return list;
}

ModelShape readSpec(const std::filesystem::path& directory) {
    const std::filesystem::path configPath = directory / "config.json";
    const nlohmann::json config = readJson(configPath);
    const ConfigReader reader(config, configPath.string());
    const nlohmann::json* type = reader.find("model_type");
    if (!type || !type->is_string())
        throw Error(reader.where("model_type") + " is missing");
    const Family* family = findFamily(type->get<std::string>());
    if (!family)
        throw Error("Model type \"" + type->get<std::string>() + "\" is not supported (" + configPath.string() +
                    "); supported: " + supportedList());
    ModelShape spec;
    spec.modelType = type->get<std::string>();
    family->configure(spec, reader);

    const std::filesystem::path generationPath = directory / "generation_config.json";
    if (std::filesystem::exists(generationPath)) {
        const nlohmann::json generation = readJson(generationPath);
        for (int32_t id : ConfigReader(generation, generationPath.string()).tokenIds("eos_token_id"))
            if (std::find(spec.endTokens.begin(), spec.endTokens.end(), id) == spec.endTokens.end())
                spec.endTokens.push_back(id);
    }
    return spec;
}

void rmsNorm(float* out, const float* x, const std::vector<float>& weight, float eps) {
    const size_t n = weight.size();
    double squares = 0;
    for (size_t i = 0; i < n; ++i)
        squares += double(x[i]) * double(x[i]);
    const float scale = float(1.0 / std::sqrt(squares / double(n) + double(eps)));
    for (size_t i = 0; i < n; ++i)
        out[i] = x[i] * scale * weight[i];
}

// Rotates the two halves of each head (the non-interleaved layout of HF and mlx-lm).
void rotate(float* heads, int64_t count, int64_t headDim, const float* cosines, const float* sines) {
    const int64_t half = headDim / 2;
    for (int64_t h = 0; h < count; ++h) {
        float* v = heads + h * headDim;
        for (int64_t i = 0; i < half; ++i) {
            const float a = v[i], b = v[i + half];
            v[i] = a * cosines[i] - b * sines[i];
            v[i + half] = a * sines[i] + b * cosines[i];
        }
    }
}

void addBias(float* y, const std::vector<float>& bias) {
    for (size_t i = 0; i < bias.size(); ++i)
        y[i] += bias[i];
}

float softcap(float value, float cap) { return cap > 0 ? cap * std::tanh(value / cap) : value; }

float activate(Activation activation, float x) {
    if (activation == Activation::Silu)
        return x / (1.0f + std::exp(-x));
    constexpr float kSqrt2OverPi = 0.7978845608028654f;
    return 0.5f * x * (1.0f + std::tanh(kSqrt2OverPi * (x + 0.044715f * x * x * x)));
}

} // namespace

Model::~Model() = default;

std::shared_ptr<const Model> Model::load(const std::filesystem::path& directory,
                                         const std::function<void(double)>& progress, int threads) {
    const auto report = [&](double fraction) {
        if (progress)
            progress(fraction);
    };
    report(0);
    auto model = std::shared_ptr<Model>(new Model);
    model->m_spec = readSpec(directory);
    model->m_store = WeightStore::open(directory);
    report(0.1);
    model->bindWeights([&](double fraction) { report(0.1 + 0.9 * fraction); });
    model->m_pool = std::make_unique<ThreadPool>(threads);
    report(1);
    return model;
}

void Model::bindWeights(const std::function<void(double)>& progress) {
    const ModelShape& s = m_spec;
    const WeightStore& store = *m_store;
    const std::string& p = s.prefix;
    // The vocabulary is the embedding's row count; configs disagree on vocab_size.
    const TensorView& embedding = store.get(p + "embed_tokens.weight");
    if (embedding.shape->size() != 2 || (*embedding.shape)[0] <= 0)
        throw Error(*embedding.file + ": tensor \"" + *embedding.name + "\" is not a matrix");
    m_embedding = bindMatrix(store, p + "embed_tokens", (*embedding.shape)[0], s.hiddenSize);
    m_lmHead = s.tiedEmbeddings ? m_embedding : bindMatrix(store, s.lmHead, m_embedding.rows, s.hiddenSize);

    const auto norm = [&](const std::string& name, int64_t size) {
        std::vector<float> weight = loadVector(store, name, size);
        if (s.normAddsOne)
            for (float& w : weight)
                w += 1.0f;
        return weight;
    };
    m_finalNorm = norm(p + "norm.weight", s.hiddenSize);

    const int64_t qDim = s.headCount * s.headDim;
    const int64_t kvDim = s.kvHeadCount * s.headDim;
    m_layers.resize(size_t(s.layerCount));
    for (int64_t i = 0; i < s.layerCount; ++i) {
        const std::string base = p + "layers." + std::to_string(i) + ".";
        LayerWeights& layer = m_layers[size_t(i)];
        layer.inputNorm = norm(base + s.norms.input + ".weight", s.hiddenSize);
        layer.preFeedforwardNorm = norm(base + s.norms.preFeedforward + ".weight", s.hiddenSize);
        if (!s.norms.postAttention.empty())
            layer.postAttentionNorm = norm(base + s.norms.postAttention + ".weight", s.hiddenSize);
        if (!s.norms.postFeedforward.empty())
            layer.postFeedforwardNorm = norm(base + s.norms.postFeedforward + ".weight", s.hiddenSize);
        const std::string attention = base + "self_attn.";
        if (s.qkNorm) {
            layer.queryNorm = norm(attention + "q_norm.weight", s.headDim);
            layer.keyNorm = norm(attention + "k_norm.weight", s.headDim);
        }
        layer.query = bindMatrix(store, attention + "q_proj", qDim, s.hiddenSize);
        layer.key = bindMatrix(store, attention + "k_proj", kvDim, s.hiddenSize);
        layer.value = bindMatrix(store, attention + "v_proj", kvDim, s.hiddenSize);
        layer.output = bindMatrix(store, attention + "o_proj", s.hiddenSize, qDim);
        if (s.attentionBias) {
            layer.queryBias = loadVector(store, attention + "q_proj.bias", qDim);
            layer.keyBias = loadVector(store, attention + "k_proj.bias", kvDim);
            layer.valueBias = loadVector(store, attention + "v_proj.bias", kvDim);
        }
        layer.gate = bindMatrix(store, base + "mlp.gate_proj", s.intermediateSize, s.hiddenSize);
        layer.up = bindMatrix(store, base + "mlp.up_proj", s.intermediateSize, s.hiddenSize);
        layer.down = bindMatrix(store, base + "mlp.down_proj", s.hiddenSize, s.intermediateSize);
        progress(double(i + 1) / double(s.layerCount));
    }
}

size_t Model::weightBytesPerToken() const {
    size_t total = m_lmHead.bytes() + m_embedding.rowBytes() + m_finalNorm.size() * sizeof(float);
    for (const LayerWeights& layer : m_layers)
        for (const Matrix* m : {&layer.query, &layer.key, &layer.value, &layer.output, &layer.gate, &layer.up, &layer.down})
            total += m->bytes();
    return total;
}

void Model::prepare(KVCache& cache) const {
    const ModelShape& s = m_spec;
    const size_t kvRow = size_t(s.kvHeadCount * s.headDim);
    if (cache.keys.empty()) {
        const size_t qDim = size_t(s.headCount * s.headDim);
        cache.keys.resize(size_t(s.layerCount));
        cache.values.resize(size_t(s.layerCount));
        cache.x.resize(size_t(s.hiddenSize));
        cache.normed.resize(std::max(size_t(s.hiddenSize), qDim));
        cache.query.resize(qDim);
        cache.attended.resize(qDim);
        cache.branch.resize(size_t(s.hiddenSize));
        cache.gate.resize(size_t(s.intermediateSize));
        cache.up.resize(size_t(s.intermediateSize));
        cache.cosines.resize(s.ropes.size() * size_t(s.headDim / 2));
        cache.sines.resize(cache.cosines.size());
    }
    const size_t needed = size_t(cache.length + 1);
    if (cache.keys[0].size() < needed * kvRow) {
        const size_t capacity = std::max<size_t>(64, needed * 2);
        for (size_t l = 0; l < cache.keys.size(); ++l) {
            cache.keys[l].resize(capacity * kvRow);
            cache.values[l].resize(capacity * kvRow);
        }
        cache.scores.resize(size_t(s.headCount) * capacity);
    }
    const size_t half = size_t(s.headDim / 2);
    for (size_t r = 0; r < s.ropes.size(); ++r)
        for (size_t i = 0; i < half; ++i) {
            const double angle = double(cache.length) * double(s.ropes[r][i]);
            cache.cosines[r * half + i] = float(std::cos(angle));
            cache.sines[r * half + i] = float(std::sin(angle));
        }
}

void Model::forward(int32_t token, KVCache& cache, float* logits) const {
    const ModelShape& s = m_spec;
    prepare(cache);
    float* x = cache.x.data();
    dequantizeRow(m_embedding, token, x);
    for (int64_t i = 0; i < s.hiddenSize; ++i)
        x[i] *= s.embedScale;

    for (size_t l = 0; l < m_layers.size(); ++l) {
        const LayerWeights& layer = m_layers[l];
        attention(layer, s.layers[l], int64_t(l), cache);
        feedForward(layer, cache);
    }
    ++cache.length;

    if (logits) {
        rmsNorm(cache.normed.data(), x, m_finalNorm, s.normEps);
        const MatVecJob job{&m_lmHead, cache.normed.data(), logits};
        matVec(*m_pool, {&job, 1});
        if (s.finalSoftcap > 0)
            for (int64_t i = 0; i < m_lmHead.rows; ++i)
                logits[i] = softcap(logits[i], s.finalSoftcap);
    }
}

void Model::attention(const LayerWeights& layer, const LayerAttention& kind, int64_t layerIndex, KVCache& cache) const {
    const ModelShape& s = m_spec;
    const int64_t pos = cache.length;
    const int64_t kvRow = s.kvHeadCount * s.headDim;
    float* keys = cache.keys[size_t(layerIndex)].data();     // (position, kvHead, headDim)
    float* values = cache.values[size_t(layerIndex)].data(); // (position, kvHead, headDim)
    float* key = keys + pos * kvRow;
    float* value = values + pos * kvRow;
    float* query = cache.query.data();

    rmsNorm(cache.normed.data(), cache.x.data(), layer.inputNorm, s.normEps);
    const MatVecJob jobs[] = {{&layer.query, cache.normed.data(), query},
                              {&layer.key, cache.normed.data(), key},
                              {&layer.value, cache.normed.data(), value}};
    matVec(*m_pool, jobs);
    addBias(query, layer.queryBias);
    addBias(key, layer.keyBias);
    addBias(value, layer.valueBias);
    if (s.qkNorm) {
        for (int64_t h = 0; h < s.headCount; ++h)
            rmsNorm(query + h * s.headDim, query + h * s.headDim, layer.queryNorm, s.normEps);
        for (int64_t h = 0; h < s.kvHeadCount; ++h)
            rmsNorm(key + h * s.headDim, key + h * s.headDim, layer.keyNorm, s.normEps);
    }
    const size_t half = size_t(s.headDim / 2);
    const float* cosines = cache.cosines.data() + size_t(kind.rope) * half;
    const float* sines = cache.sines.data() + size_t(kind.rope) * half;
    rotate(query, s.headCount, s.headDim, cosines, sines);
    rotate(key, s.kvHeadCount, s.headDim, cosines, sines);

    const int64_t first = kind.window > 0 ? std::max<int64_t>(0, pos - kind.window + 1) : 0;
    const int64_t group = s.headCount / s.kvHeadCount;
    const int64_t capacity = int64_t(cache.scores.size()) / s.headCount;
    m_pool->run(s.headCount, [&](int64_t h) {
        const float* q = query + h * s.headDim;
        const int64_t kvHead = h / group;
        float* scores = cache.scores.data() + h * capacity;
        float top = -INFINITY;
        for (int64_t t = first; t <= pos; ++t) {
            const float* k = keys + t * kvRow + kvHead * s.headDim;
            float dot = 0;
            for (int64_t i = 0; i < s.headDim; ++i)
                dot += q[i] * k[i];
            scores[t] = softcap(dot * s.attentionScale, s.attentionSoftcap);
            top = std::max(top, scores[t]);
        }
        float total = 0;
        for (int64_t t = first; t <= pos; ++t) {
            scores[t] = std::exp(scores[t] - top);
            total += scores[t];
        }
        float* out = cache.attended.data() + h * s.headDim;
        std::fill(out, out + s.headDim, 0.0f);
        for (int64_t t = first; t <= pos; ++t) {
            const float weight = scores[t] / total;
            const float* v = values + t * kvRow + kvHead * s.headDim;
            for (int64_t i = 0; i < s.headDim; ++i)
                out[i] += weight * v[i];
        }
    });

    const MatVecJob output{&layer.output, cache.attended.data(), cache.branch.data()};
    matVec(*m_pool, {&output, 1});
    if (!layer.postAttentionNorm.empty())
        rmsNorm(cache.branch.data(), cache.branch.data(), layer.postAttentionNorm, s.normEps);
    for (int64_t i = 0; i < s.hiddenSize; ++i)
        cache.x[size_t(i)] += cache.branch[size_t(i)];
}

void Model::feedForward(const LayerWeights& layer, KVCache& cache) const {
    const ModelShape& s = m_spec;
    rmsNorm(cache.normed.data(), cache.x.data(), layer.preFeedforwardNorm, s.normEps);
    const MatVecJob jobs[] = {{&layer.gate, cache.normed.data(), cache.gate.data()},
                              {&layer.up, cache.normed.data(), cache.up.data()}};
    matVec(*m_pool, jobs);
    for (size_t i = 0; i < cache.gate.size(); ++i)
        cache.gate[i] = activate(s.activation, cache.gate[i]) * cache.up[i];
    const MatVecJob down{&layer.down, cache.gate.data(), cache.branch.data()};
    matVec(*m_pool, {&down, 1});
    if (!layer.postFeedforwardNorm.empty())
        rmsNorm(cache.branch.data(), cache.branch.data(), layer.postFeedforwardNorm, s.normEps);
    for (int64_t i = 0; i < s.hiddenSize; ++i)
        cache.x[size_t(i)] += cache.branch[size_t(i)];
}

} // namespace llm
