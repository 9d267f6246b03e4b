/*
 * Instantiates the JSON coding that the header declares for GitHubRepository.
 */
#include "Service/Records/GitHubRepository.h"

namespace vorlix {

VORLIX_JSON_RECORD_INSTANTIATE(GitHubRepository);

} // namespace vorlix
