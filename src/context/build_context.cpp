// Compiled into every kovra_asset_table() target, next to the table it embeds.
#include "context/context.hpp"

namespace kovra::context {

Context build_context() { return assemble_context(embedded_asset_table()); }

}  // namespace kovra::context
