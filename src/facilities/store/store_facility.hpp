#pragma once
// Facility "store": JSON key-value stores kept in files, named by a resource id ("rid").
//
// Operation   arguments                         reply
// load        {path, options?}                  rid (number); the same rid while that path's store is open
// get_store   {path}                            rid, or null when no store of that path is open
// set         {rid, key, value}                 null
// get         {rid, key}                        [value, true], or [null, false] when the key is absent
// has         {rid, key}                        boolean
// delete      {rid, key}                        boolean: whether an entry was removed
// clear       {rid}                             null
// reset       {rid}                             null (a store has no default entries, so: empty)
// keys        {rid}                             [key, ...]
// values      {rid}                             [value, ...]
// entries     {rid}                             [[key, value], ...]
// length      {rid}                             number
// reload      {rid, options?: {ignoreDefaults}} null; with ignoreDefaults the map becomes the file's content
// save        {rid}                             null; rejects with the system's error text
//
// A relative path lives in the app data directory. Lists follow the store's hash order. load ignores
// its options. set, delete (when it removed), clear and reset restart a 100 ms autosave, which runs
// on the worker pool and drops its failures. An unknown rid rejects with "resource id N is invalid".
// Resource ids are the facility's own, counted from 1.
#include "facilities/store/store_registry.hpp"
#include "file_io/app_data_dir.hpp"
#include "shell/facility.hpp"
#include "shell/worker_pool.hpp"

namespace kovra::facilities::store {

class StoreFacility final : public shell::Facility {
 public:
  // `pool` and `clock` must outlive the facility, whose stores write pending changes as it goes.
  // `on_change` receives every change, on the thread of the operation and without the store's lock;
  // the shell may forward it to the page.
  StoreFacility(file_io::AppDataDirResolver resolve_data_dir, shell::WorkerPool& pool, Clock& clock = steady_clock(),
                ChangeListener on_change = {});

  std::string_view name() const override { return "store"; }
  std::vector<shell::Command> commands() override;

  // Called once as the app exits: every open store is written, failures ignored.
  void save_all() { registry_.save_all(); }

 private:
  StoreRegistry registry_;
};

}  // namespace kovra::facilities::store
