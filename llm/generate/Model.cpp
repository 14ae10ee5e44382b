/*
 * Loads a model folder into a decoder and runs batches of tokens through it. Loading goes from
 * config to shape, mapped weights, checks, bound matrices and packed panels, and each step relies
 * on the ones before it. forward() then prepares, embeds and runs the layers for each batch, and
 * computes logits after the last one only. The model is only read by then: what changes, scratch
 * buffers included, sits in the caller's KVCache, so two calls must not share a cache at the same
 * time.
 */
#include "llm/generate/Model.h"

#include "llm/weights/ConfigReader.h"
#include "llm/Error.h"
#include "llm/blocks/Block.h"
#include "llm/weights/MappedFile.h"
#include "llm/kernels/MatMul.h"
#include "llm/kernels/ThreadPool.h"
#include "llm/kernels/VectorKernels.h"
#include "llm/weights/MatrixLoading.h"
#include "llm/weights/WeightStore.h"
#include "llm/families/Families.h"
#include "llm/text/FileText.h"
#include "llm/text/JsonFields.h"
#include "llm/generate/MachineMemory.h"
#include "llm/weights/ShapeCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace llm {
namespace {

nlohmann::json readJson(const std::filesystem::path& path) {
    nlohmann::json value = json::parse(readFileText(path), path.string()); // bounded in depth: families copy it
    if (!value.is_object())
        throw Error(path.string() + " is not a JSON object");
    return value;
}

std::string supportedList() {
    std::string list;
    for (const Family& family : families())
        list += (list.empty() ? "" : ", ") + std::string(family.modelType);
    return list;
}

// The family found by model_type fills in the shape. An unknown type stops the load here, before
// any weights are mapped.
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
    // This file is optional. Its ids join those that configure() left in endTokens instead of
    // replacing them, and repeats are skipped: {1} with {1, 106} gives {1, 106}.
    if (std::filesystem::exists(generationPath)) {
        const nlohmann::json generation = readJson(generationPath);
        for (int32_t id : ConfigReader(generation, generationPath.string()).tokenIds("eos_token_id"))
            if (std::find(spec.endTokens.begin(), spec.endTokens.end(), id) == spec.endTokens.end())
                spec.endTokens.push_back(id);
    }
    return spec;
}

// Some conversions keep the names under another prefix; the embedding tells which.
void useAlternativePrefix(WeightNames& n, const WeightStore& store) {
    // Only names that start with the prefix change: with "model." and "language_model.",
    // "model.norm" becomes "language_model.norm" while "lm_head" stays.
    const auto alternative = [&](const std::string& name) {
        return name.starts_with(n.prefix) ? n.alternativePrefix + name.substr(n.prefix.size()) : name;
    };
    // Both conditions matter: the names stay as they are when the usual embedding exists, and also
    // when neither embedding is found.
    if (!n.alternativePrefix.empty() && !store.find(n.embedding + ".weight") &&
        store.find(alternative(n.embedding) + ".weight"))
        for (std::string* name : {&n.embedding, &n.layers, &n.finalNorm, &n.lmHead})
            *name = alternative(*name);
}

// A GB here is 2^30 bytes, so 1610612736 gives "1.5 GB". The largest uint64_t prints as
// 17179869184.0 GB, well within the buffer.
std::string gigabytes(uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GB", double(bytes) / double(1ull << 30));
    return text;
}

// Every weight is resident once the model is loaded (the packed ones copied, the others' pages
// mapped), so weights beyond the machine's memory could only thrash or be killed.
void checkFitsInMemory(const WeightStore& store, const std::filesystem::path& directory) {
    uint64_t needed = 0;
    for (std::string_view name : store.names())
        needed += store.get(name).bytes;
    // Compares with the machine's total memory, not what is free now, and counts weights only, not
    // the cache. An unknown total (0) skips the check.
    const uint64_t machine = machineMemoryBytes();
    if (machine > 0 && needed > machine)
        throw Error("The model in " + directory.string() + " needs " + gigabytes(needed) +
                    " of memory for its weights; this computer has " + gigabytes(machine) + ".");
}

// Tokens read through the layers together: large enough that the weights stream from memory
// once per batch rather than once per token, small enough to keep the working buffers modest.
constexpr int64_t kMaxBatch = 256;

} // namespace

// Defined here because the header only declares ThreadPool, and unique_ptr needs the complete type
// to delete it.
Model::~Model() = default;

std::shared_ptr<const Model> Model::load(const std::filesystem::path& directory,
                                         const std::function<void(double)>& progress, int threads) {
    // Calling an empty std::function throws, so a missing callback is filtered out here once for
    // all the steps.
    const auto report = [&](double fraction) {
        if (progress)
            progress(fraction);
    };
    report(0);
    // The constructor is private, so std::make_shared could not call it.
    auto model = std::shared_ptr<Model>(new Model);
    model->m_spec = readSpec(directory);
    model->m_store = WeightStore::open(directory);
    // Must come before bindWeights(), which looks the tensors up by these names.
    useAlternativePrefix(model->m_spec.names, *model->m_store);
    checkShapeAgainstTensors(model->m_spec, *model->m_store, (directory / "config.json").string());
    // Checked before the threads start and the panels are packed, so that a model too large fails
    // early.
    checkFitsInMemory(*model->m_store, directory);
    model->m_pool = std::make_unique<ThreadPool>(threads);
    report(0.05);
    // Binding fills 0.05 to 0.1 of the progress and placing the rest: halfway through the layers
    // reports 0.075.
    model->bindWeights([&](double fraction) { report(0.05 + 0.05 * fraction); });
    model->placeWeights([&](double fraction) { report(0.1 + 0.9 * fraction); });
    report(1);
    return model;
}

void Model::bindWeights(const std::function<void(double)>& progress) {
    const WeightStore& store = *m_store;
    const ModelShape& s = m_spec;
    const WeightNames& names = s.names;
    // The vocabulary is the embedding's row count; configs disagree on vocab_size.
    const TensorView& embedding = store.get(names.embedding + ".weight");
    // The row count is about to serve as the vocabulary size, for lm_head too, so the shape is
    // checked before it is indexed.
    if (embedding.shape->size() != 2 || (*embedding.shape)[0] <= 0)
        throw Error(*embedding.file + ": tensor \"" + *embedding.name + "\" is not a matrix");
    m_embedding = bindMatrix(store, names.embedding, (*embedding.shape)[0], s.hiddenSize);
    // When tied, this is a copy of the embedding's Matrix as it stands before packing;
    // placeWeights() renews it.
    m_lmHead = s.tiedEmbeddings ? m_embedding : bindMatrix(store, names.lmHead, m_embedding.rows, s.hiddenSize);
    if (s.lmHeadBias)
        m_lmHeadBias = loadVector(store, names.lmHead + ".bias", m_lmHead.rows);
    if (s.lmHeadNormalized && !m_lmHead.quantized()) {
        std::vector<float> row(size_t(s.hiddenSize));
        m_rowScales.resize(size_t(m_lmHead.rows));
        for (int64_t r = 0; r < m_lmHead.rows; ++r) {
            dequantizeRow(m_lmHead, r, row.data());
            double squares = 0;
            for (float v : row)
                squares += double(v) * v;
            // The small term keeps an all-zero row from dividing by zero. A row (3, 4) has length
            // 5 and gets a scale of about 0.2.
            m_rowScales[size_t(r)] = float(1.0 / (std::sqrt(squares) + 1e-7));
        }
    }
    // No tensor is read for this norm: its weights are all ones.
    if (s.embedNorm)
        m_embedNorm.weight.assign(size_t(s.hiddenSize), 1.0f);
    m_finalNorm = loadNorm(store, s, names.finalNorm, {s.hiddenSize});

    // Without these inputs m_altUp stays empty, so every use of it is behind this same test.
    if (s.altUp.inputs > 0)
        m_altUp = bindAltUpModel(store, s);
    m_layers.reserve(size_t(s.layerCount));
    // Bound in index order, since forward() pairs m_layers[l] with the shape's layers[l].
    for (int64_t i = 0; i < s.layerCount; ++i) {
        m_layers.push_back(bindLayer(store, s, i));
        progress(double(i + 1) / double(s.layerCount));
    }
}

// The 4- and 8-bit matrices go into panels; the others are read in place, their pages mapped now.
void Model::placeWeights(const std::function<void(double)>& progress) {
    // Pointers to the members themselves, taken once bindWeights() has filled the vectors: adding
    // a layer afterwards could move the elements and leave them dangling.
    std::vector<Matrix*> matrices{&m_embedding};
    // A tied lm_head is left out so that the same weights are not packed twice.
    if (!m_spec.tiedEmbeddings)
        matrices.push_back(&m_lmHead);
    for (LayerWeights& layer : m_layers)
        std::ranges::copy(layer.matrices(), std::back_inserter(matrices));
    if (m_spec.altUp.inputs > 0)
        std::ranges::copy(m_altUp.matrices(), std::back_inserter(matrices));
    m_panels.pack(*m_pool, *m_store, matrices, progress);
    // Copied again so that lm_head sees what packing did to the embedding; the copy from
    // bindWeights() predates it.
    if (m_spec.tiedEmbeddings)
        m_lmHead = m_embedding;
    for (const Matrix* m : matrices)
        if (!m->int8Kernels())
            populatePages({static_cast<const std::byte*>(m->data), m->rowBytes() * size_t(m->rows)});
}

// The embedding counts for one row, the one looked up, while lm_head counts in full because every
// row is multiplied. A tied matrix therefore appears in both roles.
size_t Model::weightBytesPerToken() const {
    size_t total = m_lmHead.bytes() + m_embedding.rowBytes() + m_finalNorm.weight.size() * sizeof(float);
    if (m_spec.altUp.inputs > 0) {
        total += m_altUp.perLayerEmbedding.rowBytes() + m_altUp.perLayerProjection.bytes();
        for (const std::vector<Matrix>* list : {&m_altUp.projections, &m_altUp.unembedProjections})
            for (const Matrix& m : *list)
                total += m.bytes();
    }
    for (const LayerWeights& layer : m_layers)
        total += layer.bytes(m_spec.routing.perToken);
    return total;
}

// With several tokens f runs concurrently, so it may write only to its own token's part of a
// buffer.
template <class F>
void Model::forTokens(int64_t tokens, F&& f) const {
    if (tokens == 1)
        f(0);
    else
        m_pool->run(tokens, f);
}

// Makes room in the cache and the scratch buffers for `tokens` more positions. Nothing shrinks and
// cache.length is left alone, so repeated calls reuse what is there.
void Model::prepare(KVCache& cache, int64_t tokens) const {
    const ModelShape& s = m_spec;
    // Done on a cache's first use only. A layer that reads another layer's cache gets no key/value
    // heads of its own, since forward() hands it that other cache.
    if (cache.layers.empty()) {
        cache.layers.resize(size_t(s.layerCount));
        for (size_t l = 0; l < cache.layers.size(); ++l) {
            cache.layers[l].kvHeads = s.layers[l].cacheLayer < 0 ? s.layers[l].kvHeads : 0;
            cache.layers[l].headDim = s.headDim;
            cache.layers[l].valuesAreKeys = s.latent.kvRank > 0;
        }
    }
    // Rounded up to whole blocks: if a block held 256 positions, a length of 250 plus 10 tokens
    // would need 2. Growing adds blocks, so cached keys and values are not copied.
    const size_t blocks = size_t((cache.length + tokens + LayerCache::kPositions - 1) / LayerCache::kPositions);
    while (cache.memory.size() < blocks) {
        size_t bytes = 0;
        for (const LayerCache& layer : cache.layers)
            bytes += layer.blockBytes();
        const AnonymousMemory& memory = cache.memory.emplace_back(bytes);
        // Mapped here, in huge pages where it can: the decoding threads' first touches would fault
        // one small page at a time, concurrently.
        populateWritablePages({memory.data(), memory.size()});
        // One allocation holds this block for every layer, one slice after another, so the steps
        // here must add up to the sum computed above.
        std::byte* next = memory.data();
        for (LayerCache& layer : cache.layers) {
            layer.blocks.push_back(reinterpret_cast<uint16_t*>(next));
            next += layer.blockBytes();
        }
    }
    // All layers share one workspace, so each buffer takes the largest size that any of them
    // needs.
    int64_t heads = 0, kvHeads = 0, intermediate = s.routing.intermediate, experts = 0;
    bool convolutions = false, stateSpace = false;
    for (size_t l = 0; l < cache.layers.size(); ++l) {
        stateSpace |= s.layers[l].stateSpace;
        heads = std::max(heads, s.layers[l].heads);
        kvHeads = std::max(kvHeads, s.layers[l].kvHeads);
        intermediate = std::max(intermediate, s.layers[l].intermediate);
        experts = std::max(experts, s.layers[l].experts);
        convolutions |= s.layers[l].convKernel > 0;
    }

    Workspace& w = cache.work;
    // Buffers only grow, so after a large batch they are longer than a small one needs: take the
    // extent from the token count, not from the vector's size.
    const auto size = [&](std::vector<float>& buffer, int64_t perToken) {
        if (buffer.size() < size_t(tokens * perToken))
            buffer.resize(size_t(tokens * perToken));
    };
    size(w.x, s.hiddenSize);
    size(w.normed, s.hiddenSize);
    size(w.query, heads * s.headDim);
    size(w.key, kvHeads * s.headDim);
    size(w.value, kvHeads * s.headDim);
    // Convolution layers need a full hidden row here, which can be wider than the heads: 8 heads
    // of 64 give 512, a hidden size of 768 needs 768.
    size(w.attended, std::max(heads * s.headDim, convolutions ? s.hiddenSize : 0));
    if (convolutions)
        size(w.mixed, 3 * s.hiddenSize);
    size(w.branch, s.hiddenSize);
    if (stateSpace) {
        size(w.projected, s.stateSpace.projected());
        size(w.convolved, s.stateSpace.convolved());
        size(w.scanned, s.stateSpace.inner());
    }
    size(w.gate, intermediate);
    size(w.up, intermediate);
    size(w.routerLogits, experts);
    size(w.chosenWeights, s.routing.perToken);
    if (w.chosen.size() < size_t(tokens * s.routing.perToken))
        w.chosen.resize(size_t(tokens * s.routing.perToken));
    // A token has one row per chosen expert, so gate and up may have to grow past the size set
    // above: 8 picks of 1024 need 8192 even if the widest plain layer has 4096.
    if (experts > 0) {
        const int64_t picks = s.routing.perToken;
        size(w.expertInputs, picks * s.hiddenSize);
        size(w.expertOutputs, picks * s.hiddenSize);
        size(w.gate, picks * s.routing.intermediate);
        size(w.up, picks * s.routing.intermediate);
    }
    if (const LatentAttention& a = s.latent; a.kvRank > 0) {
        size(w.compressed, a.queryRank);
        size(w.headQueries, heads * std::max(a.nopeDims + a.ropeDims, a.valueDims));
    }
    if (s.altUp.inputs > 0) {
        const AltUp& a = s.altUp;
        size(w.streams, a.inputs * s.hiddenSize);
        size(w.perLayerInputs, s.layerCount * a.perLayerHidden);
        size(w.altUpIn, s.hiddenSize);
        size(w.modalities, a.inputs);
        size(w.laurel, s.hiddenSize);
        size(w.laurelMid, a.laurelRank);
        size(w.perLayer, a.perLayerHidden);
    }
    // One table per rope, with one angle for each pair of head dimensions: 2 ropes and a headDim
    // of 64 take 64 floats per token.
    size(w.cosines, int64_t(s.ropes.size()) * s.headDim / 2);
    size(w.sines, int64_t(s.ropes.size()) * s.headDim / 2);
}

// 300 tokens run as batches of 256 and 44. With no tokens it returns true and writes no logits.
bool Model::forward(std::span<const int32_t> tokens, KVCache& cache, float* logits, std::stop_token stop) const {
    for (size_t first = 0; first < tokens.size(); first += size_t(kMaxBatch)) {
        const auto batch = tokens.subspan(first, std::min(tokens.size() - first, size_t(kMaxBatch)));
        const auto count = int64_t(batch.size());
        prepare(cache, count);
        embed(batch, cache);
        for (size_t l = 0; l < m_layers.size(); ++l) {
            // A batch stopped here is not added to cache.length, so the next call writes over its
            // positions.
            if (stop.stop_requested())
                return false;
            // Negative means the layer's own cache; otherwise it names the layer whose cache is
            // shared, so a value of 13 at layer 20 picks cache.layers[13].
            const int source = m_spec.layers[l].cacheLayer;
            m_spec.block({m_spec, m_spec.layers[l], m_layers[l], cache.layers[source < 0 ? l : size_t(source)], cache,
                          *m_pool, count});
        }
        // Moved only after the last layer, because positions are counted from it while the batch
        // runs.
        cache.length += count;
        if (logits && first + batch.size() == tokens.size())
            head(cache, count, logits);
    }
    return true;
}

// Each token's embedding and the rotary angles of its position, the tables' scales folded in.
void Model::embed(std::span<const int32_t> tokens, KVCache& cache) const {
    const ModelShape& s = m_spec;
    Workspace& w = cache.work;
    const size_t stride = size_t(s.headDim / 2);
    forTokens(int64_t(tokens.size()), [&](int64_t t) {
        float* x = w.x.data() + t * s.hiddenSize;
        // The id is used as the row number, so it must lie from 0 to vocabSize() - 1.
        dequantizeRow(m_embedding, tokens[size_t(t)], x);
        for (int64_t i = 0; i < s.hiddenSize; ++i)
            x[i] *= s.embedScale;
        if (m_embedNorm.present())
            applyNorm(s, m_embedNorm, x, x, s.hiddenSize);
        // Kept in double: near position 100000 a float angle moves in steps of about 0.008, which
        // would blur the fast frequencies.
        const double position = double(cache.length + t);
        // Ordered by token, rope, then frequency: with 2 ropes and a stride of 32, rope 1 of token
        // 3 starts at 3 * 2 * 32 + 32 = 224.
        float* cosines = w.cosines.data() + size_t(t) * s.ropes.size() * stride;
        float* sines = w.sines.data() + size_t(t) * s.ropes.size() * stride;
        // A rope may have fewer frequencies than the stride but not more, or it would run into the
        // next one's entries.
        for (size_t r = 0; r < s.ropes.size(); ++r)
            for (size_t i = 0; i < s.ropes[r].frequencies.size(); ++i) {
                const double angle = position * double(s.ropes[r].frequencies[i]);
                cosines[r * stride + i] = s.ropes[r].scale * float(std::cos(angle));
                sines[r * stride + i] = s.ropes[r].scale * float(std::sin(angle));
            }
    });
    if (s.altUp.inputs > 0)
        startStreams(s, m_altUp, *m_pool, w, tokens);
}

// The next-token logits after the batch's last token, finished (bias, scales, softcap) by each
// task on its rows.
void Model::head(KVCache& cache, int64_t tokens, float* logits) const {
    const ModelShape& s = m_spec;
    Workspace& w = cache.work;
    // Has to come before the final norm, which reads its input from w.x.
    if (s.altUp.inputs > 0)
        mergeStreams(s, m_altUp, *m_pool, w, tokens);
    // Only the last token's row is normalised: row 43 in a batch of 44.
    applyNorm(s, m_finalNorm, w.x.data() + (tokens - 1) * s.hiddenSize, w.normed.data(), s.hiddenSize);
    w.headInput.set(w.normed.data(), 1, s.hiddenSize);
    MatMulJob job{.matrix = &m_lmHead, .y = logits, .yStride = m_lmHead.rows};
    // The callback is set only when there is something to apply, so a plain lm_head skips this
    // second pass over the logits.
    if (!m_lmHeadBias.empty() || !m_rowScales.empty() || s.logitScale != 1 || s.finalSoftcap > 0)
        job.finish = [&](int64_t rowBegin, int64_t rowEnd, int64_t, int64_t) {
            for (int64_t r = rowBegin; r < rowEnd; ++r) {
                float& logit = logits[r];
                if (!m_lmHeadBias.empty())
                    logit += m_lmHeadBias[size_t(r)];
                // The bias is already in, so it is scaled too: a logit of 2 with bias 0.5 and
                // scale 0.5 gives 1.25.
                logit *= s.logitScale * (m_rowScales.empty() ? 1.0f : m_rowScales[size_t(r)]);
            }
            // Comes last because the cap is meant for the scaled values, and covers just this
            // task's rows.
            if (s.finalSoftcap > 0)
                softcap(logits + rowBegin, rowEnd - rowBegin, s.finalSoftcap);
        };
    matMul(*m_pool, w.headInput, {&job, 1});
}

} // namespace llm
