// Placeholder until the graph window lands: the Graph command changes nothing.
#include "graph/graf.h"

namespace qv::graph {

void GRAF(platform::Services&, sp::Signal&, const GraphColors&, const GraphPaths&) {}

}  // namespace qv::graph
