/*
 * Instantiates both chain stores once, as the header's extern template declarations require.
 */
#include "chains.h"

template class ChainStore<TMeterlist>;
template class ChainStore<TVolumlist>;
