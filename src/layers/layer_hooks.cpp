/*
 * Keeps the one installed hook record, all null at start, replaced whole by a copy in
 * SetLayerSystemHooks.
 */
#include "layers/layer_hooks.h"

namespace {
qzLayerSystemHooks hooks = {};
}

void SetLayerSystemHooks(const qzLayerSystemHooks* given) { hooks = given ? *given : qzLayerSystemHooks{}; }

const qzLayerSystemHooks& LayerSystemHooks() { return hooks; }

int LayerUsedByAsyncDraw(const qzLayer* layer) { return hooks.asyncDrawUsesLayer && hooks.asyncDrawUsesLayer(layer); }
