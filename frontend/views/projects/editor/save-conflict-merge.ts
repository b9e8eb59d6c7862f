// The save conflict's merge: this user's edits re-applied onto the list someone else saved meanwhile,
// and the conflicts left to settle by hand.
import { type ConfigItem, SECRET_MANAGER_FIELDS } from '@/api/records'
import { indexById, nullishEqual } from './config-changes'

/** The parts of an item that a re-apply merges one by one; the four Secret Manager fields form one link. */
export const MERGE_FIELDS = {
  name: ['name'],
  value: ['value'],
  sensitive: ['sensitive'],
  category: ['category'],
  position: ['position'],
  link: SECRET_MANAGER_FIELDS,
} as const satisfies Record<string, readonly (keyof ConfigItem)[]>
export type MergeField = keyof typeof MERGE_FIELDS
const MERGE_FIELD_NAMES = Object.keys(MERGE_FIELDS) as MergeField[]

/**
 * An item that this user and someone else both changed, where neither change may silently win: the
 * same field set to different values (`fields`), or a change on one side and a deletion (null) on the other.
 */
export interface ItemConflict {
  id: string
  mine: ConfigItem | null
  theirs: ConfigItem | null
  fields: MergeField[]
}

export interface Reapplied {
  items: ConfigItem[]
  conflicts: ItemConflict[]
}

export function sameField(a: ConfigItem, b: ConfigItem, field: MergeField): boolean {
  return MERGE_FIELDS[field].every((key) => nullishEqual(a[key], b[key]))
}

const changedFields = (item: ConfigItem, base: ConfigItem) =>
  MERGE_FIELD_NAMES.filter((field) => !sameField(item, base, field))

/** `target` with the field taken from `source`; a field absent there is left out here too. */
function withField(target: ConfigItem, source: ConfigItem, field: MergeField): ConfigItem {
  const copy: Record<string, unknown> = { ...target }
  for (const key of MERGE_FIELDS[field]) {
    if (source[key] === undefined || source[key] === null) delete copy[key]
    else copy[key] = source[key]
  }
  return copy as ConfigItem
}

/**
 * The user's edits against `loaded`, applied field by field onto `fresh` (what someone else saved
 * meanwhile): a field only this user changed takes their value, a field only the other side changed
 * keeps the fresh one. Where both changed a field differently, or one side deleted an item that the
 * other changed, the item is kept with the fresh value (or this user's, if the other side deleted it)
 * and reported as a conflict to settle.
 */
export function reapplyChanges(
  loaded: readonly ConfigItem[],
  working: readonly ConfigItem[],
  fresh: readonly ConfigItem[],
): Reapplied {
  const snapshot = indexById(loaded)
  const workingById = indexById(working)
  const freshIds = new Set(fresh.map((item) => item.id))
  const items: ConfigItem[] = []
  const conflicts: ItemConflict[] = []
  for (const theirs of fresh) {
    const base = snapshot.get(theirs.id)
    const mine = workingById.get(theirs.id)
    if (!base) {
      // An id of this user's own new item: an earlier save stored it although its answer was lost.
      items.push({ ...(mine ?? theirs) })
    } else if (!mine) {
      // Deleted here: gone, unless the other side changed it meanwhile.
      if (changedFields(theirs, base).length === 0) continue
      items.push({ ...theirs })
      conflicts.push({ id: theirs.id, mine: null, theirs, fields: [] })
    } else {
      let merged: ConfigItem = { ...theirs }
      const clashing: MergeField[] = []
      for (const field of changedFields(mine, base)) {
        if (sameField(theirs, base, field)) merged = withField(merged, mine, field)
        else if (!sameField(theirs, mine, field)) clashing.push(field)
      }
      items.push(merged)
      if (clashing.length > 0) conflicts.push({ id: theirs.id, mine, theirs, fields: clashing })
    }
  }
  for (const mine of working) {
    const base = snapshot.get(mine.id)
    if (!base) {
      if (!freshIds.has(mine.id)) items.push({ ...mine })
    } else if (!freshIds.has(mine.id) && changedFields(mine, base).length > 0) {
      // Deleted by the other side after this user changed it.
      items.push({ ...mine })
      conflicts.push({ id: mine.id, mine, theirs: null, fields: [] })
    }
  }
  // Stable: the fresh order holds where positions tie.
  return { items: items.sort((a, b) => a.position - b.position), conflicts }
}

export type Side = 'mine' | 'theirs'

/** Settles one clashing field with one side's value; the conflict goes once no field is left. */
export function settleField(
  items: readonly ConfigItem[],
  conflicts: readonly ItemConflict[],
  id: string,
  field: MergeField,
  side: Side,
): Reapplied {
  const conflict = conflicts.find((candidate) => candidate.id === id)
  const source = conflict?.[side]
  if (!conflict || !source) return { items: [...items], conflicts: [...conflicts] }
  const fields = conflict.fields.filter((candidate) => candidate !== field)
  return {
    items: items.map((item) => (item.id === id ? withField(item, source, field) : item)),
    conflicts:
      fields.length > 0
        ? conflicts.map((candidate) => (candidate.id === id ? { ...candidate, fields } : candidate))
        : conflicts.filter((candidate) => candidate.id !== id),
  }
}

/** Settles a change-against-deletion conflict: the chosen side's item, or no item when that side deleted it. */
export function settleItem(
  items: readonly ConfigItem[],
  conflicts: readonly ItemConflict[],
  id: string,
  side: Side,
): Reapplied {
  const conflict = conflicts.find((candidate) => candidate.id === id)
  if (!conflict) return { items: [...items], conflicts: [...conflicts] }
  const chosen = conflict[side]
  return {
    items: chosen
      ? items.map((item) => (item.id === id ? { ...chosen } : item))
      : items.filter((item) => item.id !== id),
    conflicts: conflicts.filter((candidate) => candidate.id !== id),
  }
}
