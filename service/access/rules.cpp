#include "access/rules.hpp"

#include "http/api_error.hpp"
#include "http/json_fields.hpp"

namespace kovra::service {

std::optional<std::string> organization_role(Database& db, const std::string& organization_id,
                                             const std::string& user_id) {
  auto row = db.query("SELECT role FROM organization_members WHERE organization_id = ? AND user_id = ?",
                      organization_id, user_id);
  if (!row.step()) return std::nullopt;
  return row.text(0);
}

std::string require_member(Database& db, const std::string& organization_id, const std::string& user_id) {
  if (!db.query("SELECT 1 FROM organizations WHERE id = ?", organization_id).step())
    throw ApiError(Failure::NotFound, "Organization not found");
  auto role = organization_role(db, organization_id, user_id);
  if (!role) throw ApiError(Failure::Forbidden, "You are not a member of this organization");
  return *role;
}

std::string require_admin(Database& db, const std::string& organization_id, const std::string& user_id) {
  std::string role = require_member(db, organization_id, user_id);
  if (!is_admin_role(role)) throw ApiError(Failure::Forbidden, "Only organization owners and admins may do this");
  return role;
}

TeamAccess require_team(Database& db, const std::string& team_id, const std::string& user_id) {
  auto row = db.query("SELECT organization_id FROM teams WHERE id = ?", team_id);
  if (!row.step()) throw ApiError(Failure::NotFound, "Team not found");
  std::string organization_id = row.text(0);
  auto role = organization_role(db, organization_id, user_id);
  if (!role) throw ApiError(Failure::Forbidden, "You are not a member of this team's organization");
  return {organization_id, *role};
}

ProjectAccess require_project(Database& db, const std::string& project_id, const std::string& user_id) {
  auto project = db.query("SELECT organization_id, team_id FROM projects WHERE id = ?", project_id);
  if (!project.step()) throw ApiError(Failure::NotFound, "Project not found");
  ProjectAccess access{project.text(0), "", ""};
  const std::string own_team = project.text(1);
  auto role = organization_role(db, access.organization_id, user_id);
  if (!role) throw ApiError(Failure::Forbidden, "You have no access to this project");
  access.role = *role;
  auto teams = db.query(
      "SELECT pt.team_id FROM project_teams pt JOIN team_members tm ON tm.team_id = pt.team_id "
      "WHERE pt.project_id = ? AND tm.user_id = ? ORDER BY pt.team_id = ? DESC, tm.added_at",
      project_id, user_id, own_team);
  if (teams.step()) access.member_team_id = teams.text(0);
  if (access.member_team_id.empty() && !is_admin_role(access.role))
    throw ApiError(Failure::Forbidden, "You have no access to this project");
  return access;
}

bool can_manage(const ProjectAccess& access) { return is_admin_role(access.role); }

ProjectAccess require_project_manager(Database& db, const std::string& project_id, const std::string& user_id) {
  ProjectAccess access = require_project(db, project_id, user_id);
  if (!can_manage(access))
    throw ApiError(Failure::Forbidden, "Only organization owners and admins may manage this project");
  return access;
}

}  // namespace kovra::service
