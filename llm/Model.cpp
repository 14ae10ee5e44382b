#include "llm/Model.h"

#include "llm/ConfigReader.h"
#include "llm/Error.h"
#include "llm/MappedFile.h"
#include "llm/AffineKernels.h"
#include "llm/Attention.h"
#include "llm/AttentionKernels.h"
#include "llm/MatMul.h"
#include "llm/ThreadPool.h"
#include "llm/VectorKernels.h"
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

// Tokens read through the layers together: large enough that the weights stream from memory
// once per batch rather than once per token, small enough to keep the working buffers modest.
constexpr int64_t kMaxBatch = 256;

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

// x += branch, after the branch's own norm when the family has one.
void addBranch(float* x, float* branch, const std::vector<float>& norm, int64_t hidden, float eps) {
    if (!norm.empty())
        rmsNorm(branch, norm.data(), hidden, eps, branch);
    for (int64_t i = 0; i < hidden; ++i)
        x[i] += branch[i];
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
    model->m_pool = std::make_unique<ThreadPool>(threads);
    report(0.05);
    model->bindWeights([&](double fraction) { report(0.05 + 0.05 * fraction); });
    model->placeWeights([&](double fraction) { report(0.1 + 0.9 * fraction); });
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

// The 4- and 8-bit matrices go into panels; the others are read in place, their pages mapped now.
void Model::placeWeights(const std::function<void(double)>& progress) {
    std::vector<Matrix*> matrices{&m_embedding};
    if (!m_spec.tiedEmbeddings)
        matrices.push_back(&m_lmHead);
    for (LayerWeights& layer : m_layers)
        for (Matrix* m : {&layer.query, &layer.key, &layer.value, &layer.output, &layer.gate, &layer.up, &layer.down})
            matrices.push_back(m);
    m_panels.pack(*m_pool, matrices, progress);
    if (m_spec.tiedEmbeddings)
        m_lmHead = m_embedding;
    for (const Matrix* m : matrices)
        if (!m->int8Kernels())
            populatePages({static_cast<const std::byte*>(m->data), m->rowBytes() * size_t(m->rows)});
}

size_t Model::weightBytesPerToken() const {
    size_t total = m_lmHead.bytes() + m_embedding.rowBytes() + m_finalNorm.size() * sizeof(float);
    for (const LayerWeights& layer : m_layers)
        for (const Matrix* m : {&layer.query, &layer.key, &layer.value, &layer.output, &layer.gate, &layer.up, &layer.down})
            total += m->bytes();
    return total;
}

template <class F>
void Model::forTokens(int64_t tokens, F&& f) const {
    if (tokens == 1)
        f(0);
    else
        m_pool->run(tokens, f);
}

void Model::prepare(KVCache& cache, int64_t tokens) const {
    const ModelShape& s = m_spec;
    if (cache.layers.empty()) {
        cache.layers.resize(size_t(s.layerCount));
        for (LayerCache& layer : cache.layers) {
            layer.kvHeads = s.kvHeadCount;
            layer.headDim = s.headDim;
        }
    }
    const int64_t blockSize = 2 * s.kvHeadCount * LayerCache::kPositions * s.headDim;
    const size_t blocks = size_t((cache.length + tokens + LayerCache::kPositions - 1) / LayerCache::kPositions);
    for (LayerCache& layer : cache.layers)
        while (layer.blocks.size() < blocks)
            layer.blocks.push_back(std::make_unique_for_overwrite<uint16_t[]>(size_t(blockSize)));

    Workspace& w = cache.work;
    const auto size = [&](std::vector<float>& buffer, int64_t perToken) {
        if (buffer.size() < size_t(tokens * perToken))
            buffer.resize(size_t(tokens * perToken));
    };
    size(w.x, s.hiddenSize);
    size(w.normed, s.hiddenSize);
    size(w.query, s.headCount * s.headDim);
    size(w.key, s.kvHeadCount * s.headDim);
    size(w.value, s.kvHeadCount * s.headDim);
    size(w.attended, s.headCount * s.headDim);
    size(w.branch, s.hiddenSize);
    size(w.gate, s.intermediateSize);
    size(w.up, s.intermediateSize);
    size(w.cosines, int64_t(s.ropes.size()) * s.headDim / 2);
    size(w.sines, int64_t(s.ropes.size()) * s.headDim / 2);
}

bool Model::forward(std::span<const int32_t> tokens, KVCache& cache, float* logits, std::stop_token stop) const {
    for (size_t first = 0; first < tokens.size(); first += size_t(kMaxBatch)) {
        const auto batch = tokens.subspan(first, std::min(tokens.size() - first, size_t(kMaxBatch)));
        const auto count = int64_t(batch.size());
        prepare(cache, count);
        embed(batch, cache);
        for (size_t l = 0; l < m_layers.size(); ++l) {
            if (stop.stop_requested())
                return false;
            attention(m_layers[l], m_spec.layers[l], cache.layers[l], cache, count);
            feedForward(m_layers[l], cache, count);
        }
        cache.length += count;
        if (logits && first + batch.size() == tokens.size())
            head(cache, count, logits);
    }
    return true;
}

// Each token's embedding and the rotary angles of its position.
void Model::embed(std::span<const int32_t> tokens, KVCache& cache) const {
    const ModelShape& s = m_spec;
    Workspace& w = cache.work;
    const size_t half = size_t(s.headDim / 2);
    forTokens(int64_t(tokens.size()), [&](int64_t t) {
        float* x = w.x.data() + t * s.hiddenSize;
        dequantizeRow(m_embedding, tokens[size_t(t)], x);
        for (int64_t i = 0; i < s.hiddenSize; ++i)
            x[i] *= s.embedScale;
        const double position = double(cache.length + t);
        float* cosines = w.cosines.data() + size_t(t) * s.ropes.size() * half;
        float* sines = w.sines.data() + size_t(t) * s.ropes.size() * half;
        for (size_t r = 0; r < s.ropes.size(); ++r)
            for (size_t i = 0; i < half; ++i) {
                const double angle = position * double(s.ropes[r][i]);
                cosines[r * half + i] = float(std::cos(angle));
                sines[r * half + i] = float(std::sin(angle));
            }
    });
}

void Model::attention(const LayerWeights& layer, const LayerAttention& kind, LayerCache& layerCache, KVCache& cache,
                      int64_t tokens) const {
    const ModelShape& s = m_spec;
    Workspace& w = cache.work;
    const int64_t qDim = s.headCount * s.headDim;
    const int64_t kvDim = s.kvHeadCount * s.headDim;
    forTokens(tokens, [&](int64_t t) {
        rmsNorm(w.x.data() + t * s.hiddenSize, layer.inputNorm.data(), s.hiddenSize, s.normEps,
                w.normed.data() + t * s.hiddenSize);
    });
    w.attentionInput.set(w.normed.data(), tokens, s.hiddenSize);
    const MatMulJob projections[] = {{.matrix = &layer.query, .y = w.query.data(), .yStride = qDim},
                                     {.matrix = &layer.key, .y = w.key.data(), .yStride = kvDim},
                                     {.matrix = &layer.value, .y = w.value.data(), .yStride = kvDim}};
    matMul(*m_pool, w.attentionInput, projections);

    // Biases, q/k norms and rotary embeddings per token; its keys and values go to the cache.
    const size_t half = size_t(s.headDim / 2);
    forTokens(tokens, [&](int64_t t) {
        float* query = w.query.data() + t * qDim;
        float* key = w.key.data() + t * kvDim;
        float* value = w.value.data() + t * kvDim;
        addBias(query, layer.queryBias);
        addBias(key, layer.keyBias);
        addBias(value, layer.valueBias);
        if (s.qkNorm) {
            for (int64_t h = 0; h < s.headCount; ++h)
                rmsNorm(query + h * s.headDim, layer.queryNorm.data(), s.headDim, s.normEps, query + h * s.headDim);
            for (int64_t h = 0; h < s.kvHeadCount; ++h)
                rmsNorm(key + h * s.headDim, layer.keyNorm.data(), s.headDim, s.normEps, key + h * s.headDim);
        }
        const size_t table = (size_t(t) * s.ropes.size() + size_t(kind.rope)) * half;
        rotate(query, s.headCount, s.headDim, w.cosines.data() + table, w.sines.data() + table);
        rotate(key, s.kvHeadCount, s.headDim, w.cosines.data() + table, w.sines.data() + table);
        const int64_t position = cache.length + t;
        for (int64_t h = 0; h < s.kvHeadCount; ++h) {
            toHalves(key + h * s.headDim, s.headDim, layerCache.keys(h, position));
            toHalves(value + h * s.headDim, s.headDim, layerCache.values(h, position));
        }
    });

    attend(*m_pool, s, kind, layerCache, w.query.data(), tokens, cache.length, w.attended.data(), w.partials);
    w.outputInput.set(w.attended.data(), tokens, qDim);
    const MatMulJob output{.matrix = &layer.output, .y = w.branch.data(), .yStride = s.hiddenSize};
    matMul(*m_pool, w.outputInput, {&output, 1});
    forTokens(tokens, [&](int64_t t) {
        addBranch(w.x.data() + t * s.hiddenSize, w.branch.data() + t * s.hiddenSize, layer.postAttentionNorm,
                  s.hiddenSize, s.normEps);
    });
}

void Model::feedForward(const LayerWeights& layer, KVCache& cache, int64_t tokens) const {
    const ModelShape& s = m_spec;
    Workspace& w = cache.work;
    const int64_t inter = s.intermediateSize;
    forTokens(tokens, [&](int64_t t) {
        rmsNorm(w.x.data() + t * s.hiddenSize, layer.preFeedforwardNorm.data(), s.hiddenSize, s.normEps,
                w.normed.data() + t * s.hiddenSize);
    });
    w.feedForwardInput.set(w.normed.data(), tokens, s.hiddenSize);
    // Each task finishes its own rows: the activation, then (in whole groups) down's int8 input.
    w.downInput.set(w.gate.data(), tokens, inter);
    QuantizedActivations* downCodes = layer.down.int8Kernels() ? &w.downInput.fillLater(layer.down) : nullptr;
    MatMulJob gated{.matrix = &layer.gate, .y = w.gate.data(), .yStride = inter, .paired = &layer.up, .pairedY = w.up.data()};
    gated.rowAlign = downCodes ? layer.down.groupSize : 1;
    gated.finish = [&](int64_t rowBegin, int64_t rowEnd, int64_t tokenBegin, int64_t tokenEnd) {
        for (int64_t t = tokenBegin; t < tokenEnd; ++t) {
            float* gate = w.gate.data() + t * inter;
            gatedActivation(s.activation, gate + rowBegin, w.up.data() + t * inter + rowBegin, gate + rowBegin,
                            rowEnd - rowBegin);
            if (downCodes)
                quantizeGroups(gate, *downCodes, t, rowBegin / downCodes->groupSize, rowEnd / downCodes->groupSize);
        }
    };
    matMul(*m_pool, w.feedForwardInput, {&gated, 1});
    const MatMulJob down{.matrix = &layer.down, .y = w.branch.data(), .yStride = s.hiddenSize};
    matMul(*m_pool, w.downInput, {&down, 1});
    forTokens(tokens, [&](int64_t t) {
        addBranch(w.x.data() + t * s.hiddenSize, w.branch.data() + t * s.hiddenSize, layer.postFeedforwardNorm,
                  s.hiddenSize, s.normEps);
    });
}

// The next-token logits after the batch's last token, softcapped by each task on its rows.
void Model::head(KVCache& cache, int64_t tokens, float* logits) const {
    const ModelShape& s = m_spec;
    Workspace& w = cache.work;
    rmsNorm(w.x.data() + (tokens - 1) * s.hiddenSize, m_finalNorm.data(), s.hiddenSize, s.normEps, w.normed.data());
    w.headInput.set(w.normed.data(), 1, s.hiddenSize);
    MatMulJob job{.matrix = &m_lmHead, .y = logits, .yStride = m_lmHead.rows};
    if (s.finalSoftcap > 0)
        job.finish = [&](int64_t rowBegin, int64_t rowEnd, int64_t, int64_t) {
            softcap(logits + rowBegin, rowEnd - rowBegin, s.finalSoftcap);
        };
    matMul(*m_pool, w.headInput, {&job, 1});
}

} // namespace llm
