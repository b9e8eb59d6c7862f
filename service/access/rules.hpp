#pragma once
// Who may read and change what. Every check answers 404 for an unknown id and
// 403 for a record the user may not reach.
#include <optional>
#include <string>

#include "db/database.hpp"

namespace kovra::service {

std::optional<std::string> organization_role(Database& db, const std::string& organization_id,
                                             const std::string& user_id);

// The user's role in the organization; the user must be a member.
std::string require_member(Database& db, const std::string& organization_id, const std::string& user_id);
// The user's role; the user must be an owner or admin.
std::string require_admin(Database& db, const std::string& organization_id, const std::string& user_id);

struct TeamAccess {
  std::string organization_id;
  std::string role;  // the user's organization role
};
// The team's organization; the user must belong to it.
TeamAccess require_team(Database& db, const std::string& team_id, const std::string& user_id);

struct ProjectAccess {
  std::string organization_id;
  std::string role;  // the user's organization role
  // The team through which the user holds the project key: the project's own
  // team when the user is in it, else another team with access; empty when the
  // user reaches the project through the organization key only.
  std::string member_team_id;
};
// Owners and admins reach every project of their organization; other members
// reach the projects of their teams that have access. Whoever reaches a project
// may read it and edit its configuration.
ProjectAccess require_project(Database& db, const std::string& project_id, const std::string& user_id);

// Whether the user may manage the project: rename or delete it, give teams
// access, upload and delete files, start and vote on key rotations.
bool can_manage(const ProjectAccess& access);
// As require_project; the user must also be allowed to manage the project.
ProjectAccess require_project_manager(Database& db, const std::string& project_id, const std::string& user_id);

}  // namespace kovra::service
