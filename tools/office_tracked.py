#!/usr/bin/env python3
"""Accepts or rejects every tracked change of documents in LibreOffice, as a
reviewer's "Accept All" and "Reject All" do, and saves each result as an
OpenDocument text: for tests that compare what the office makes of a document's
tracked changes.

Usage: office_tracked.py SOFFICE PROFILE_DIR accept|reject IN OUT [accept|reject IN OUT ...]

One office serves every document; it is started with a profile of its own and
ended at the end.
"""
import os
import subprocess
import sys
import time
import uuid

import uno
from com.sun.star.beans import PropertyValue


def prop(name, value):
    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p


def main():
    soffice, profile = sys.argv[1], sys.argv[2]
    jobs = sys.argv[3:]
    if not jobs or len(jobs) % 3:
        sys.exit(__doc__)
    pipe = 'quillmend-tracked-' + uuid.uuid4().hex
    office = subprocess.Popen([soffice, '--headless', '--norestore', '--nologo',
                               '-env:UserInstallation=file://' + os.path.abspath(profile),
                               '--accept=pipe,name=%s;urp;' % pipe],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext('com.sun.star.bridge.UnoUrlResolver', local)
        context = None
        for _ in range(240):
            try:
                context = resolver.resolve('uno:pipe,name=%s;urp;StarOffice.ComponentContext' % pipe)
                break
            except Exception:
                time.sleep(0.25)
        if context is None:
            sys.exit('the office did not start')
        desktop = context.ServiceManager.createInstanceWithContext('com.sun.star.frame.Desktop', context)
        helper = context.ServiceManager.createInstanceWithContext('com.sun.star.frame.DispatchHelper', context)
        for i in range(0, len(jobs), 3):
            what, source, target = jobs[i:i + 3]
            doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(os.path.abspath(source)), '_blank', 0,
                                               (prop('Hidden', True),))
            command = '.uno:AcceptAllTrackedChanges' if what == 'accept' else '.uno:RejectAllTrackedChanges'
            helper.executeDispatch(doc.getCurrentController().getFrame(), command, '', 0, ())
            doc.storeToURL(uno.systemPathToFileUrl(os.path.abspath(target)), (prop('FilterName', 'writer8'),))
            doc.close(True)
        try:
            desktop.terminate()
        except Exception:
            pass
    finally:
        try:
            office.wait(timeout=30)
        except subprocess.TimeoutExpired:
            os.killpg(office.pid, 9)


if __name__ == '__main__':
    main()
