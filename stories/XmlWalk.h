#pragma once

// Walks over a parsed XML tree without recursion (a hostile document may nest deeply),
// for every engine's reading of its parts.

#include <pugixml.hpp>

namespace stories {

// Pre-order walk below root; visit answers whether to descend into the element.
template <class Visit>
void Walk(pugi::xml_node root, Visit&& visit)
{
    pugi::xml_node node = root.first_child();
    while (node) {
        const bool descend = node.type() == pugi::node_element && visit(node);
        if (descend && node.first_child()) {
            node = node.first_child();
            continue;
        }
        while (node != root && !node.next_sibling())
            node = node.parent();
        if (node == root)
            break;
        node = node.next_sibling();
    }
}

// Pre-order walk of root and every element below it.
template <class Visit>
void WalkAll(pugi::xml_node root, Visit&& visit)
{
    pugi::xml_node node = root;
    while (node) {
        if (node.type() == pugi::node_element)
            visit(node);
        if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        while (node && node != root && !node.next_sibling())
            node = node.parent();
        if (!node || node == root)
            break;
        node = node.next_sibling();
    }
}

} // namespace stories
