package jnifixture;

import java.lang.management.ManagementFactory;

public class Threads {
  public static boolean isDaemon() { return Thread.currentThread().isDaemon(); }
  public static int liveThreads() { return ManagementFactory.getThreadMXBean().getThreadCount(); }
}
