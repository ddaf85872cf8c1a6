/*
 * Looks an item's type up by its id on each call, keeping no pointer in the item.
 */
#include "client/item.h"

#include "client/thingtypemanager.h"

ThingType* Item::getThingType() const
{
    return g_things.getRawThingType(m_id, ThingCategoryItem);
}
